// Settings files are less trusted than code: what is not a small regular file is refused at once,
// a line that libinih would cut is refused instead of being read as two, and credentials in
// server URLs never reach the trace log.

#include "ScsTestSupport.h"

namespace {

const char* const COMM = "[servers]\nurl = http://eq1.example.org\n";

uint32_t Add(const std::string& strLocal, const std::string& strComm) {
    int32_t iId = -1;
    return SCS_AddDestinationFiles(strLocal.c_str(), strComm.c_str(), &iId);
}

}  // namespace

using ScsFileSafetyTest = CScsTest;

TEST_F(ScsFileSafetyTest, OnlySmallRegularFilesAreRead) {
    const std::string strFifo = m_dir.Path("fifo.ini");
    ASSERT_EQ(mkfifo(strFifo.c_str(), 0600), 0);
    const std::string strFolder = m_dir.Path("folder.ini");
    std::filesystem::create_directory(strFolder);
    const std::string strZeroLink = m_dir.Path("zero.ini");
    std::filesystem::create_symlink("/dev/zero", strZeroLink);
    // Settings, then blank lines up to exactly 1 MiB; and one byte more.
    const std::string strText = LOCAL + std::string(1024 * 1024 - std::strlen(LOCAL), '\n');
    const std::string strLimit = m_dir.Write("limit.ini", strText);
    const std::string strOver = m_dir.Write("over.ini", strText + ";");

    const std::string strLocal = m_dir.Write("local.ini", LOCAL);
    const std::string strComm = m_dir.Write("comm.ini", COMM);
    for (const std::string& strBad : {strFolder, std::string("/dev/zero"), strFifo, strZeroLink,
                                      strOver, m_dir.Path("missing.ini")}) {
        SCOPED_TRACE(strBad);
        EXPECT_EQ(Add(strBad, strComm), SCS_E_SETTINGS_FILE);
        EXPECT_EQ(Add(strLocal, strBad), SCS_E_SETTINGS_FILE);
        EXPECT_TRUE(Logged(strBad));
    }
    EXPECT_EQ(Add(strLimit, strComm), 0u);
    uint32_t uCount = 9;
    EXPECT_TRUE(SCS_GetDestinationCount(&uCount) == 0 && uCount == 1) << uCount;
}

TEST_F(ScsFileSafetyTest, LinesLibinihWouldCutAreRefusedWithFileAndLine) {
    // A line of n bytes: "k = " and a value of n - 4 bytes.
    const auto Line = [](size_t n) { return "k = " + std::string(n - 4, 'v'); };
    const std::string BOM = "\xEF\xBB\xBF";
    // Name, text, line refused (0: read in full).
    const std::tuple<const char*, std::string, size_t> cases[] = {
        {"199 bytes", "[s]\n" + Line(199) + "\n", 0},
        {"200 bytes", "[s]\n" + Line(200) + "\n", 2},
        {"199 bytes, CRLF", "[s]\r\n" + Line(199) + "\r\n", 0},
        {"200 bytes, CRLF", "[s]\r\n" + Line(200) + "\r\n", 2},
        {"199 bytes at the end", "[s]\n" + Line(199), 0},
        {"200 bytes at the end", "[s]\n" + Line(200), 2},
        {"BOM and 196 bytes", BOM + "; " + std::string(194, 'c') + "\n[s]\n" + Line(10), 0},
        {"BOM and 197 bytes", BOM + "; " + std::string(195, 'c') + "\n[s]\n" + Line(10), 1},
        {"NUL byte", std::string("[s]\nk = a\n; a\0b\nk = c\n", 22), 3},
        // The fault that mattered: a long server URL was cut, and its tail read as a line.
        {"URL with a ':' after 200 bytes",
         "[servers]\nurl = https://eq.example.org/" + std::string(180, 'p') + "?next=a:b\n", 2},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& [pszName, strText, uBadLine] = cases[i];
        SCOPED_TRACE(pszName);
        // A name of its own, so that an earlier case's error line cannot stand in for this one.
        const std::string strFile = m_dir.Write("lines" + std::to_string(i) + ".ini", strText);
        int32_t iId = -1;
        const uint32_t uStatus =
            SCS_AddDestinationFiles(strFile.c_str(), m_dir.Write("comm.ini", COMM).c_str(), &iId);
        if (uBadLine != 0) {
            EXPECT_EQ(uStatus, SCS_E_SETTINGS_FILE);
            EXPECT_TRUE(Logged(strFile + " line " + std::to_string(uBadLine)));
            continue;
        }
        EXPECT_EQ(uStatus, 0u);
        char* pValue = nullptr;
        SCS_RetrieveLocalSettingsValue(iId, "s", "k", &pValue);
        const std::string strLast = strText.substr(strText.rfind("k = ") + 4);
        EXPECT_EQ(Take(pValue), strLast.substr(0, strLast.find_first_of("\r\n")));
    }
}

TEST_F(ScsFileSafetyTest, SavedFilesAreNeverWrittenThroughALink) {
    const int32_t iId = AddDestination(LOCAL, COMM);
    const std::string strVictim = m_dir.Write("victim.txt", "keep");
    std::filesystem::create_symlink(strVictim, m_dir.Path("saved.ini.tmp"));
    const std::string strSaved = m_dir.Path("saved.ini");
    ASSERT_EQ(SCS_SaveCommSettings(iId, strSaved.c_str()), 0u);
    EXPECT_EQ(m_dir.Read("victim.txt"), "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(strSaved));
    EXPECT_NE(m_dir.Read("saved.ini").find("url=http://eq1.example.org"), std::string::npos);
    // Comm settings may hold credentials: a new file is the owner's only; a replaced one keeps
    // its permissions.
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(strSaved).permissions(),
              perms::owner_read | perms::owner_write);
    std::filesystem::permissions(strSaved, perms::group_read, std::filesystem::perm_options::add);
    ASSERT_EQ(SCS_SaveCommSettings(iId, strSaved.c_str()), 0u);
    EXPECT_EQ(std::filesystem::status(strSaved).permissions(),
              perms::owner_read | perms::owner_write | perms::group_read);
}

TEST_F(ScsFileSafetyTest, CredentialsInServerUrlsAreMaskedInEveryTraceLine) {
    const std::string strRefused = RefusedUrl();
    const std::string strHostPort = strRefused.substr(strlen("http://"));
    // Configured URL, and what the trace log may show of it.
    const std::vector<std::pair<std::string, std::string>> urls{
        {"http://user:hunter2@" + strHostPort + "/eq", "http://user:***@" + strHostPort + "/eq"},
        {"http://hunter2@" + strHostPort, "http://***@" + strHostPort},
        {"http://user:hun@ter2@" + strHostPort, "http://user:***@" + strHostPort},
        {"http://user:hun/ter2@" + strHostPort, "http://user:***@" + strHostPort},
    };
    const int32_t iId = AddDestination(
        LOCAL, CommWithServers({urls[0].first, urls[1].first, urls[2].first, urls[3].first}));
    for (int32_t i = 0; i < 4; ++i) EXPECT_NE(Post(iId, i, "x", 2000).uStatus, 0u);
    EXPECT_EQ(SCS_TestCommSettings(static_cast<uint32_t>(iId), 2000, nullptr), SCS_E_CONNECT);
    // A URL with a blank is refused, and the refusal quotes it.
    m_dir.Write("bad.ini", "[servers]\nurl = http://user:hun ter2@" + strHostPort + "\n");
    EXPECT_EQ(SCS_LoadCommSettingsFile(iId, m_dir.Path("bad.ini").c_str()), SCS_E_SETTINGS_FILE);
    EXPECT_TRUE(Logged("'http://user:***@" + strHostPort + "'"));

    for (const auto& url : urls) {
        SCOPED_TRACE(url.first);
        EXPECT_TRUE(Logged("POST to '" + url.second));
        EXPECT_TRUE(Logged("Server '" + url.second + "' not reachable", EQ_TRACE_WARNING));
    }
    std::lock_guard<std::mutex> lock(TraceCapture::g_mutex);
    for (const auto& line : TraceCapture::g_lines) {
        EXPECT_EQ(line.second.find("hun"), std::string::npos) << line.second;
        EXPECT_EQ(line.second.find("ter2"), std::string::npos) << line.second;
    }
}
