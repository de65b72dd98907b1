// The application's trace-log context as given to SCS_Init, shared by every thread of the
// component.
#ifndef ZAV_SCS_TRACE_LOG_H
#define ZAV_SCS_TRACE_LOG_H

#include <cstdint>
#include <shared_mutex>
#include <string>

#include "zavEventQuerySvcs.h"

namespace zavscs {

constexpr uint32_t TRACE_ERROR = 1;
constexpr uint32_t TRACE_WARNING = 2;
constexpr uint32_t TRACE_DEBUG = 8;

// The text with the user information of every URL in it masked: "scheme://user:***@host" or
// "scheme://***@host". A URL ends at a blank, a quote or an angle bracket (none can be part of
// one), unless bSingleUrl says the whole text is one URL (a malformed one with a blank, say). Up
// to the last '@' counts as user information, so an unencoded '@' or '/' in a password is still
// covered.
std::string MaskUrlCredentials(const std::string& strText, bool bSingleUrl = false);

class CTraceLog {
public:
    void Set(const asTraceLog* pLog);
    const asTraceLog* Get() const;
    // Never throws. The trace function runs under a shared lock so that Set(nullptr) at shutdown
    // returns only once no thread is still inside it. Credentials in URLs are masked.
    void Write(uint32_t uLevel, const std::string& strMessage,
               const char* pFunction) const noexcept;

private:
    mutable std::shared_mutex m_mutex;
    const asTraceLog* m_pLog = nullptr;
};

}  // namespace zavscs

#endif
