// Saved song details as the page sees them: their keys, their merge into a
// song, the album groups built from merged songs, and the clean-up that turns
// a file or video title into something worth searching for.

const detailMembers = ["title", "artist", "album", "album_artist", "year", "recording_id", "release_id"];

export function libraryKey(trackId) {
  return `library:${trackId}`;
}

export function playerKey(deviceId, songId) {
  return `player:${JSON.stringify([deviceId, songId])}`;
}

/** The connected player's identity for the page: its id and music folder. */
export function deviceKeyOf(device) {
  return device ? `${device.id}:${device.folder}` : "";
}

/** Every saved member replaces the song's own, nulls included. */
export function mergeDetails(song, details) {
  if (!details) return song;
  const merged = { ...song };
  for (const member of detailMembers) {
    if (member in details) merged[member] = details[member];
  }
  return merged;
}

// Orders as `localeCompare` does in the user's locale, built once.
const collator = new Intl.Collator();

function filled(text) {
  return typeof text === "string" && text !== "";
}

/** Songs gathered by album title and artist, compared without case. */
export function groupAlbums(songs) {
  const groups = new Map();
  for (const song of songs) {
    const album = typeof song.album === "string" ? song.album : "";
    const trimmed = album.trim();
    const title = trimmed === "" ? "Unknown album" : trimmed;
    let artist = "Unsorted music";
    if (album !== "") {
      if (filled(song.album_artist)) artist = song.album_artist;
      else if (filled(song.artist)) artist = song.artist;
      else artist = "Unknown artist";
    }
    const id = JSON.stringify([title.toLocaleLowerCase(), artist.toLocaleLowerCase()]);
    const group = groups.get(id);
    if (group) {
      group.tracks.push(song);
      if (group.release_id === null && filled(song.release_id)) group.release_id = song.release_id;
    } else {
      groups.set(id, {
        id,
        title,
        artist,
        release_id: filled(song.release_id) ? song.release_id : null,
        tracks: [song],
      });
    }
  }
  return [...groups.values()].sort(
    (a, b) => collator.compare(a.title, b.title) || collator.compare(a.artist, b.artist),
  );
}

/**
 * The title and artist to search for: without a file extension, a leading
 * track number, or the video id that copied tracks carry in their names; a
 * video title of "Artist - Song" is split when no artist is known.
 */
export function searchTerms(song) {
  let title = typeof song.title === "string" ? song.title : "";
  title = title.replace(/\.(mp3|m4a|flac|wav|ogg|opus)$/i, "");
  title = title.replace(/^\d{1,3}\s+/, "");
  title = title.replace(/\s*\[[A-Za-z0-9_-]{11}\]$/, "");
  let artist = typeof song.artist === "string" ? song.artist : "";
  if (artist === "") {
    const at = title.indexOf(" - ");
    if (at > 0) {
      artist = title.slice(0, at);
      title = title.slice(at + 3);
    }
  }
  return { title, artist };
}
