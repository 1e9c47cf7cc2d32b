import { describe, expect, it } from "vitest";
import { deviceKeyOf, groupAlbums, libraryKey, mergeDetails, playerKey, searchTerms } from "./details.js";
import { lengthText, sizeText, timeText } from "./format.js";

describe("texts", () => {
  it.each([
    [0, "0.0 MB"],
    [999_999_999, "1000.0 MB"],
    [1_000_000_000, "1.0 GB"],
    [1_500_000_000, "1.5 GB"],
    [3_200_000_000, "3.2 GB"],
    [4_560_000, "4.6 MB"],
  ])("size of %d bytes is %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [187, "3:07", "3:07"],
    [187.9, "3:07", "3:07"],
    [4500, "75:00", "75:00"],
    [5, "0:05", "0:05"],
    [null, "—", "Length unavailable"],
    [undefined, "—", "Length unavailable"],
  ])("duration %s is %s, or %s in the dialog", (seconds, time, length) => {
    expect(timeText(seconds)).toBe(time);
    expect(lengthText(seconds)).toBe(length);
  });
});

describe("keys and merge", () => {
  it("writes library and player keys as the native side checks them", () => {
    expect(libraryKey("aaaaaaaaaaa")).toBe("library:aaaaaaaaaaa");
    expect(playerKey("d-1", 'Albums/Best "Of"/01.mp3')).toBe('player:["d-1","Albums/Best \\"Of\\"/01.mp3"]');
    expect(deviceKeyOf({ id: "d-1", folder: "/media/u/P/Music" })).toBe("d-1:/media/u/P/Music");
    expect(deviceKeyOf(null)).toBe("");
  });

  it("lets every saved member win, nulls included", () => {
    const song = { id: "x", title: "a", artist: "b", album: "c", bytes: 5 };
    const saved = { title: "T", artist: "A", album: null, album_artist: null, year: "1999", recording_id: "r", release_id: null };
    expect(mergeDetails(song, saved)).toEqual({ ...song, ...saved });
    expect(mergeDetails(song, undefined)).toBe(song);
  });
});

describe("album grouping", () => {
  it("groups without case, keeps the first song's text and sorts by title then artist", () => {
    const songs = [
      { title: "1", album: "Blue", artist: "Ann", album_artist: null, release_id: null },
      { title: "2", album: "blue", artist: "ann", release_id: "rel-2" },
      { title: "3", album: "   ", artist: "Bo" },
      { title: "4", album: null, artist: "Cy" },
      { title: "5", artist: "Di" },
      { title: "6", album: "", artist: "Ed", release_id: "rel-6" },
      { title: "7", album: "Amber", album_artist: "Various", artist: "Fay" },
      { title: "8", album: "Amber", artist: null },
    ];
    const groups = groupAlbums(songs);
    expect(groups.map((g) => [g.title, g.artist, g.tracks.map((s) => s.title).join(""), g.release_id])).toEqual([
      ["Amber", "Unknown artist", "8", null],
      ["Amber", "Various", "7", null],
      ["Blue", "Ann", "12", "rel-2"],
      ["Unknown album", "Bo", "3", null],
      ["Unknown album", "Unsorted music", "456", "rel-6"],
    ]);
    expect(groups[2].id).toBe('["blue","ann"]');
  });
});

describe("search terms", () => {
  it.each([
    [{ title: "12 Song" }, "Song", ""],
    [{ title: "1234 Song" }, "1234 Song", ""],
    [{ title: "Song.MP3" }, "Song", ""],
    [{ title: "007 Morning Light [aB3_-xYz901].mp3" }, "Morning Light", ""],
    [{ title: "Song [abc]" }, "Song [abc]", ""],
    [{ title: "Band - Song" }, "Song", "Band"],
    [{ title: "Band - Song", artist: "Saved" }, "Band - Song", "Saved"],
    [{ title: " - Song" }, " - Song", ""],
    [{ title: "A - B - C", artist: null }, "B - C", "A"],
  ])("%o searches %s by %s", (song, title, artist) => {
    expect(searchTerms(song)).toEqual({ title, artist });
  });
});
