/*
 * Runs cover fetching against a local HTTPS server that answers under the real host names, with a
 * temporary folder as the data folder. A typical test registers routes, calls fetch and compares
 * the returned data URL or error text with the cached file and the requests the server recorded. A
 * cached cover is tried first, and a download is kept only if its leading bytes show a supported
 * image. Routes must be set before the fetch that needs them. Error texts are compared exactly, so
 * rewording one in the implementation breaks tests here.
 */
#include "metadata/artwork.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "helpers/https_server.h"
#include "helpers/odd_files.h"
#include "helpers/temp_dir.h"
#include "support/base64.h"
#include "support/files.h"

namespace quelby {
namespace {

namespace fs = std::filesystem;
using testing::HttpsTestServer;
using testing::read_file;
using testing::Route;
using testing::TempDir;
using testing::write_file;

const std::string release = "76df3287-6cda-33eb-8e9a-044b5e15ffdd";
// The length is passed because the bytes contain NULs: without it the string would end after the
// first four bytes, FF D8 FF E0.
const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01", 12) + "image data";
const std::string png = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16);
// The four size bytes lie between RIFF and WEBP, so recognition has to look at offset 0 and again
// at offset 8.
const std::string webp = std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16);

std::string cover_path(const std::string& id) {
    return "/release/" + id + "/front-250";
}

// GoogleTest builds a new fixture object for each test, so routes, settings and cached files don't
// leak from one test into the next.
class ArtworkTest : public ::testing::Test {
  protected:
    // The members are already built when this body runs, so the server can be asked for its
    // routing. fetch hands these settings on, which brings requests for the real host names to the
    // local server.
    ArtworkTest() { services.test_routing = server.routing(); }

    // Two layers of outcome: an error carries a message, while a success holding nullopt means the
    // archive has no cover for this album.
    Result<std::optional<std::string>> fetch(const std::string& id) {
        return fetch_cover_art(data.path(), id, services);
    }
    // The identifier becomes the file name with its capitals kept. The suffix doesn't tell the
    // image type, which is worked out from the bytes on each read.
    fs::path cache(const std::string& id) const { return data / "artwork" / (id + ".cover"); }

    HttpsTestServer server;
    WebServiceSettings services;
    TempDir data;
};

TEST(CoverDataUrl, RecognisesJpegPngAndWebpOnly) {
    EXPECT_EQ(*cover_data_url(jpeg), "data:image/jpeg;base64," + base64_encode(jpeg));
    EXPECT_EQ(*cover_data_url(png), "data:image/png;base64," + base64_encode(png));
    EXPECT_EQ(*cover_data_url(webp), "data:image/webp;base64," + base64_encode(webp));
    // Three bytes are enough for a JPEG. FF D8 FF splits into the 6-bit values 63, 61, 35 and 63,
    // which base64 writes as /9j/.
    EXPECT_EQ(*cover_data_url("\xFF\xD8\xFF"), "data:image/jpeg;base64,/9j/");
    // Near misses: two of the three JPEG bytes, seven of the eight PNG signature bytes, and a RIFF
    // container of another kind. The empty string checks that short input is refused too.
    for (const std::string& other :
         {std::string("\xFF\xD8"), std::string("GIF89a......"), std::string("RIFF....WAVE"),
          std::string("\x89PNG\r\n\x1A", 7), std::string("<html></html>"), std::string()}) {
        auto url = cover_data_url(other);
        ASSERT_FALSE(url) << other;
        EXPECT_EQ(url.error(), "No supported cover image was available.");
    }
}

TEST_F(ArtworkTest, DownloadsCachesAndThenServesFromTheCache) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = png});
    auto first = fetch(release);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "data:image/png;base64," + base64_encode(png));
    EXPECT_EQ(read_file(cache(release)), png);
    struct stat info {};
    ASSERT_EQ(stat(cache(release).c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // An exact listing also shows that no temporary file was left beside the cover.
    EXPECT_EQ(testing::list_names(data / "artwork"), std::vector<std::string>{release + ".cover"});

    auto second = fetch(release);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    // Counted after the second fetch: a single request in total means the second answer came from
    // the cache.
    const auto requests = server.wait_for_requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].host, "coverartarchive.org");
    EXPECT_EQ(requests[0].target, cover_path(release));
    EXPECT_EQ(requests[0].user_agent, web_service_user_agent);
}

TEST_F(ArtworkTest, ACachedCoverNeedsNoRequest) {
    // No fetch has run yet, so the cache folder has to be made by hand. No route is set either,
    // which leaves the file as the one source of the answer.
    fs::create_directories(data / "artwork");
    write_file(cache(release), jpeg);
    auto url = fetch(release);
    ASSERT_TRUE(url);
    EXPECT_EQ(*url, "data:image/jpeg;base64," + base64_encode(jpeg));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ArtworkTest, ABrokenCachedCoverIsFetchedAgainAndReplaced) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = webp});
    fs::create_directories(data / "artwork");
    for (const std::string& broken : {std::string("\xFF\xD8"), std::string("GIF89a\x01\x00")}) {
        // Written anew in each pass, because the pass before left a good cover under this name.
        write_file(cache(release), broken);
        auto url = fetch(release);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(*url, "data:image/webp;base64," + base64_encode(webp));
        EXPECT_EQ(read_file(cache(release)), webp);
    }
    EXPECT_EQ(server.wait_for_requests(2).size(), 2u);
}

TEST_F(ArtworkTest, ACachedCoverThatIsNoOrdinaryFileIsFetchedAgainAtOnce) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = webp});
    fs::create_directories(data / "artwork");
    for (const testing::OddFile kind : testing::all_odd_files) {
        SCOPED_TRACE(testing::odd_file_name(kind));
        // Clears the cover fetched in the previous pass. In the first pass there is nothing to
        // remove, which fs::remove doesn't treat as an error.
        fs::remove(cache(release));
        testing::make_odd_file(cache(release), kind);
        if (kind == testing::OddFile::huge) {
            // It even starts like an image, but no fetched cover is this large.
            const int fd = open(cache(release).c_str(), O_WRONLY | O_CLOEXEC);
            // Written at offset 0 without truncating, so the file keeps its huge size. With a JPEG
            // start, its contents alone would not get it refused.
            ASSERT_EQ(pwrite(fd, jpeg.data(), jpeg.size(), 0), static_cast<ssize_t>(jpeg.size()));
            close(fd);
        }
        // Opening or reading some kinds of file can block without end, hence the time limit. The
        // lambda folds the three outcomes (URL, no cover, error) into one string that can be
        // compared.
        const auto answer = testing::answer_within(testing::hang_limit, [&] {
            auto url = fetch(release);
            return url ? url->value_or("null") : url.error();
        });
        EXPECT_EQ(answer, "data:image/webp;base64," + base64_encode(webp));
        EXPECT_EQ(read_file(cache(release)), webp);
    }
    // One request for each kind of odd file, so a kind added to all_odd_files changes this number.
    EXPECT_EQ(server.wait_for_requests(3).size(), 3u);
}

fs::path watched_folder;
std::vector<std::vector<std::string>> names_at_syncs;
// Lists the folder at the moment of the sync, which lets the test check the order of rename and
// sync afterwards. Syncs of other folders are ignored.
void note_sync(const fs::path& folder) {
    if (folder == watched_folder) names_at_syncs.push_back(testing::list_names(folder));
}

TEST_F(ArtworkTest, TheCacheFolderIsSyncedOnceTheCoverHasItsName) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = png});
    watched_folder = data / "artwork";
    names_at_syncs.clear();
    observe_folder_syncs(note_sync);
    auto url = fetch(release);
    // Taken off before the first assertion: a failing ASSERT returns at once and would leave the
    // observer active for later tests.
    observe_folder_syncs(nullptr);
    ASSERT_TRUE(url) << url.error();
    // One sync, with the final name already in place. Syncing before the rename would have
    // recorded a different listing.
    EXPECT_EQ(names_at_syncs, std::vector<std::vector<std::string>>{{release + ".cover"}});
}

TEST_F(ArtworkTest, IdentifiersAreCheckedAndUsedUnchanged) {
    // The identifier goes into both a URL path and a file name, so other spellings of a UUID are
    // refused along with paths. The last entry has the right length of 36 but ends in a character
    // that is no hex digit.
    for (const std::string& bad : {std::string("76df32876cda33eb8e9a044b5e15ffdd"),
                                   "{" + release + "}", "urn:uuid:" + release, std::string(),
                                   std::string("../../etc/passwd"), release.substr(0, 35) + "g"}) {
        auto url = fetch(bad);
        ASSERT_FALSE(url) << bad;
        EXPECT_EQ(url.error(), "Invalid album identifier.");
    }
    EXPECT_TRUE(server.requests().empty());

    // The same identifier in capitals is not folded to lower case: it has its own route, its own
    // cache file and its own request.
    const std::string upper = "76DF3287-6CDA-33EB-8E9A-044B5E15FFDD";
    server.set_route("coverartarchive.org", cover_path(upper), Route{.body = jpeg});
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = jpeg});
    ASSERT_TRUE(fetch(upper));
    EXPECT_TRUE(fs::exists(cache(upper)));
    ASSERT_TRUE(fetch(release));
    EXPECT_TRUE(fs::exists(cache(release)));
    EXPECT_EQ(server.wait_for_requests(2).size(), 2u);
}

TEST_F(ArtworkTest, NoCoverIsNullAndIsAskedForAgain) {
    // A 404 is an answer, not a failure. It isn't remembered, so the second pass asks again, and
    // the cache folder isn't even created.
    server.set_route("coverartarchive.org", cover_path(release), Route{.status = 404});
    for (int i = 0; i < 2; ++i) {
        auto url = fetch(release);
        ASSERT_TRUE(url) << url.error();
        EXPECT_EQ(*url, std::nullopt);
    }
    EXPECT_FALSE(fs::exists(data / "artwork"));
    EXPECT_EQ(server.wait_for_requests(2).size(), 2u);
}

TEST_F(ArtworkTest, FollowsTheArchiveRedirectToItsImageHost) {
    // Two hops: the archive's 307 leads to archive.org, whose 302 leads to a subdomain of
    // archive.org.
    server.set_route("coverartarchive.org", cover_path(release),
                     Route{.status = 307,
                           .headers = {{"Location", "https://archive.org/download/mbid-" + release +
                                                        "/f.jpg"}}});
    server.set_route(
        "archive.org", "/download/mbid-" + release + "/f.jpg",
        Route{.status = 302,
              .headers = {{"Location", "https://ia800.us.archive.org/1/items/f.jpg"}}});
    server.set_route("ia800.us.archive.org", "/1/items/f.jpg", Route{.body = jpeg});
    auto url = fetch(release);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*url, "data:image/jpeg;base64," + base64_encode(jpeg));
}

TEST_F(ArtworkTest, ServiceFailuresAndUnusableBodiesWriteNothing) {
    // Fills up to the limit: jpeg + exact has max_cover_bytes bytes and is accepted, one more "x"
    // is too large.
    const std::string exact(max_cover_bytes - jpeg.size(), 'x');
    // evilarchive.org ends in the letters of an accepted host without being a subdomain of it, and
    // the http address has the right host but the wrong scheme. Both redirects must fail like a
    // server error.
    const struct {
        Route route;
        std::string message;  // empty: success
    } cases[] = {
        {Route{.status = 500}, "Album artwork is temporarily unavailable."},
        {Route{.status = 302, .headers = {{"Location", "https://evilarchive.org/f.jpg"}}},
         "Album artwork is temporarily unavailable."},
        {Route{.status = 302, .headers = {{"Location", "http://archive.org/f.jpg"}}},
         "Album artwork is temporarily unavailable."},
        {Route{.body = "<!DOCTYPE html><html></html>"}, "No supported cover image was available."},
        {Route{.body = jpeg + exact + "x"}, "The music service response was too large."},
        {Route{.body = jpeg, .truncated = true},
         "The music service response was interrupted. Try again."},
        {Route{.body = jpeg + exact}, ""},
    };
    // The successful case has to stay last: its cached cover would answer any case after it
    // without a request.
    for (const auto& [route, message] : cases) {
        server.set_route("coverartarchive.org", cover_path(release), route);
        auto url = fetch(release);
        if (message.empty()) {
            ASSERT_TRUE(url) << url.error();
            EXPECT_EQ(read_file(cache(release)).size(), max_cover_bytes);
        } else {
            ASSERT_FALSE(url) << message;
            EXPECT_EQ(url.error(), message);
            EXPECT_FALSE(fs::exists(cache(release))) << message;
        }
    }
}

TEST_F(ArtworkTest, AServiceOutOfReachIsUnavailable) {
    // Sends connections for port 443 to port 1 of this machine, where the connection is expected
    // to fail. The message is the same as for a status of 500.
    services.test_routing->connect_to = {":443:127.0.0.1:1"};
    auto url = fetch(release);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "Album artwork is temporarily unavailable.");
}

TEST_F(ArtworkTest, AFileInPlaceOfTheCacheFolderFailsEveryDownload) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = jpeg});
    write_file(data / "artwork", "not a folder");
    // The folder can't be created over the file, but that shows only after the download. With
    // nothing cached, the second pass makes a request again.
    for (int i = 0; i < 2; ++i) {
        auto url = fetch(release);
        ASSERT_FALSE(url);
        EXPECT_EQ(url.error(), "File exists (os error 17)");
    }
    EXPECT_EQ(server.wait_for_requests(2).size(), 2u);
}

TEST_F(ArtworkTest, AFailedRenameIsReportedAndLeavesNoTemporaryFile) {
    server.set_route("coverartarchive.org", cover_path(release), Route{.body = jpeg});
    // The folder is no usable cached cover, so the download goes ahead and fails at the last step,
    // the rename.
    fs::create_directories(cache(release) / "inside");  // a folder can't be renamed over
    auto url = fetch(release);
    ASSERT_FALSE(url);
    EXPECT_EQ(url.error(), "failed to persist temporary file: Is a directory (os error 21)");
    EXPECT_EQ(testing::list_names(data / "artwork"), std::vector<std::string>{release + ".cover"});
}

TEST_F(ArtworkTest, TheCommandBodyUsesTheApplicationDataFolder) {
    const AppHandle app{nullptr, data.path(), std::nullopt};
    fs::create_directories(data / "com.quelby.desktop" / "artwork");
    // cover_art_task is given no test routing, so the cover is put in place beforehand and the
    // answer comes from the cache.
    write_file(data / "com.quelby.desktop" / "artwork" / (release + ".cover"), png);
    auto url = cover_art_task(app, release);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(*json::write_compact(*cover_art_reply(*url)),
              "\"data:image/png;base64," + base64_encode(png) + "\"");
    EXPECT_EQ(*json::write_compact(*cover_art_reply(std::nullopt)), "null");
}

}  // namespace
}  // namespace quelby
