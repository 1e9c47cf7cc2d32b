// The media tools that the set-up puts beside the build, run for real by the
// real bodies: the yt-dlp installed there must know every option Quelby
// passes it. No network is needed or used: every request goes to a proxy
// whose name can never resolve, so each run has to get as far as resolving a
// host's name and fail there, never at an option or with a usage text.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include "downloads/download.h"
#include "downloads/links.h"
#include "downloads/media_tools.h"
#include "helpers/scoped_env.h"
#include "helpers/temp_dir.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;

const fs::path real_resources = QUELBY_BINARY_DIR;
const fs::path real_tools = real_resources / "bin";

// The ".invalid" domain never resolves (RFC 6761), whatever network there is.
constexpr const char* unresolvable_proxy = "http://quelby-test-proxy.invalid:3128";
constexpr const char* proxy_variables[] = {"http_proxy", "https_proxy", "all_proxy",
                                           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"};
constexpr const char* bypass_variables[] = {"no_proxy", "NO_PROXY"};

// What the C library says when a host's name can't be resolved.
constexpr const char* resolution_failures[] = {"Name or service not known",
                                               "Temporary failure in name resolution",
                                               "No address associated with hostname"};

void expect_name_resolution_failure(const std::string& message) {
    EXPECT_EQ(message.find("no such option"), std::string::npos) << message;
    EXPECT_EQ(message.find("Usage:"), std::string::npos) << message;
    EXPECT_EQ(message.find(": error:"), std::string::npos) << message;
    EXPECT_NE(message.find("ERROR:"), std::string::npos) << message;
    bool resolution = false;
    for (const char* failure : resolution_failures) {
        resolution = resolution || message.find(failure) != std::string::npos;
    }
    EXPECT_TRUE(resolution) << message;
}

class RealMediaTools : public ::testing::Test {
  protected:
    void SetUp() override {
        // A build folder set up before the tools came from the archive may
        // still hold Debian 12's yt-dlp.
        trace_.emplace(__FILE__, __LINE__,
                       "a yt-dlp that doesn't know an option needs replacing: run "
                       "scripts/install-media-tools.sh " +
                           real_tools.string());
        for (std::string_view name : media_tool_names) {
            if (auto path = media_tool_path(real_tools, name); !path) {
                GTEST_SKIP() << "needs the real media tools that scripts/install-media-tools.sh "
                                "puts in "
                             << real_tools.string() << ": " << path.error();
            }
        }
        for (const char* name : proxy_variables) variables_.emplace_back(name, unresolvable_proxy);
        for (const char* name : bypass_variables) variables_.emplace_back(name, std::nullopt);
    }

    void TearDown() override { variables_.clear(); }

  private:
    std::deque<testing::ScopedEnv> variables_;
    std::optional<::testing::ScopedTrace> trace_;
};

TEST_F(RealMediaTools, LinkInspectionFailsAtTheNetworkNeverAtAnOption) {
    AppHandle app;
    app.resource_dir = real_resources;
    for (const char* link :
         {"https://www.youtube.com/watch?v=dQw4w9WgXcQ", "https://youtu.be/dQw4w9WgXcQ",
          "https://www.youtube.com/playlist?list=PLFgquLnL59alCl_2TQvOiD5Vgm1hCaGSI"}) {
        auto candidates = inspect_url_task(app, link);
        ASSERT_FALSE(candidates) << link;
        expect_name_resolution_failure(candidates.error());
    }
}

TEST_F(RealMediaTools, DownloadsFailAtTheNetworkNeverAtAnOption) {
    testing::TempDir data;
    const Candidate candidate{"dQw4w9WgXcQ", "A song", 212.0};
    auto track = download_track_worker(real_tools, data.path(), candidate);
    ASSERT_FALSE(track);
    expect_name_resolution_failure(track.error());
    EXPECT_TRUE(track.error().ends_with("\nVideo: " + watch_url(candidate.id))) << track.error();

    // The retry after a refusal adds "--check-formats"; that must be known too.
    auto ffmpeg = media_tool_path(real_tools, "ffmpeg");
    ASSERT_TRUE(ffmpeg) << ffmpeg.error();
    const DownloadContext context{
        data.path(), real_tools, 320, *ffmpeg, data.path(), candidate.id, watch_url(candidate.id)};
    for (bool check_formats : {false, true}) {
        auto bytes = run_audio_download(context, check_formats);
        ASSERT_FALSE(bytes) << check_formats;
        expect_name_resolution_failure(bytes.error());
    }
}

}  // namespace
}  // namespace quelby
