// Which library entries a transfer sends, for selections large and small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/transfer.h"

namespace quelby {
namespace {

// Only the id and the position differ between the entries of these tests; the other fields hold
// fixed fillers.
Track entry(std::string id, std::uint64_t position) {
    return Track{std::move(id), "Title", std::nullopt, 1, position};
}

std::vector<std::string> selected_ids(const std::vector<Track>& entries,
                                      const std::vector<std::string>& ids) {
    auto selection = select_tracks(entries, ids);
    // A fatal assertion can't be used in a function that returns a value, so after a failure the
    // loop below runs over an empty list instead.
    EXPECT_TRUE(selection) << selection.error();
    std::vector<std::string> out;
    for (const Track* track : selection.value_or(std::vector<const Track*>{})) {
        out.push_back(track->id);
    }
    return out;
}

struct SelectionCase {
    std::vector<std::string> ids;
    std::vector<std::string> selected;
};

class Selection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, FollowsTheCollectionOrderWhateverTheRequestsOrder) {
    const std::vector<Track> entries{entry("aaaaaaaaaaa", 1), entry("bbbbbbbbbbb", 2),
                                     entry("ccccccccccc", 3)};
    EXPECT_EQ(selected_ids(entries, GetParam().ids), GetParam().selected);
}

// An empty request is a valid selection of nothing, and an id asked for twice is selected once.
INSTANTIATE_TEST_SUITE_P(
    Cases, Selection,
    ::testing::Values(SelectionCase{{}, {}},
                      SelectionCase{{"ccccccccccc", "aaaaaaaaaaa"}, {"aaaaaaaaaaa", "ccccccccccc"}},
                      SelectionCase{{"bbbbbbbbbbb", "bbbbbbbbbbb"}, {"bbbbbbbbbbb"}},
                      SelectionCase{{"ccccccccccc", "bbbbbbbbbbb", "aaaaaaaaaaa"},
                                    {"aaaaaaaaaaa", "bbbbbbbbbbb", "ccccccccccc"}}));

TEST(Selection, TakesEveryEntryThatCarriesARequestedId) {
    // Two records may carry the same id inside; both are entries of the library.
    const std::vector<Track> entries{entry("aaaaaaaaaaa", 1), entry("bbbbbbbbbbb", 2),
                                     entry("aaaaaaaaaaa", 3)};
    auto selection = select_tracks(entries, {"aaaaaaaaaaa"});
    ASSERT_TRUE(selection);
    ASSERT_EQ(selection->size(), 2u);
    // Comparing addresses tells the two records with the same id apart. It also shows that the
    // selection points into the caller's vector, which must therefore outlive it and not be
    // reallocated meanwhile.
    EXPECT_EQ((*selection)[0], &entries[0]);
    EXPECT_EQ((*selection)[1], &entries[2]);
}

TEST(Selection, FailsWhenAnIdNamesNoEntry) {
    const std::vector<Track> entries{entry("aaaaaaaaaaa", 1)};
    // Each request also names a known id, yet no partial selection comes back. The last id has ten
    // letters against the entry's eleven, so a mere prefix is no match.
    for (const std::vector<std::string>& ids :
         {std::vector<std::string>{"aaaaaaaaaaa", "zzzzzzzzzzz"},
          std::vector<std::string>{"aaaaaaaaaaa", "aaaaaaaaaa"}}) {
        auto selection = select_tracks(entries, ids);
        ASSERT_FALSE(selection);
        EXPECT_EQ(selection.error(), "A selected track is no longer in the library.");
    }
    EXPECT_FALSE(select_tracks({}, {"aaaaaaaaaaa"}));
}

TEST(Selection, SelectsAWholeLargeLibrary) {
    std::vector<Track> entries;
    std::vector<std::string> ids;
    // Looking through the whole library for each id could take up to 30000 * 30000, or 900
    // million, comparisons, which would show here as a very slow test.
    for (int n = 0; n < 30000; ++n) {
        entries.push_back(entry("id" + std::to_string(n), static_cast<std::uint64_t>(n + 1)));
        ids.push_back(entries.back().id);
    }
    // With the request reversed, a selection in request order would have its first and last
    // entries swapped.
    std::ranges::reverse(ids);
    auto selection = select_tracks(entries, ids);
    ASSERT_TRUE(selection);
    ASSERT_EQ(selection->size(), entries.size());
    EXPECT_EQ(selection->front(), &entries.front());
    EXPECT_EQ(selection->back(), &entries.back());
}

}  // namespace
}  // namespace quelby
