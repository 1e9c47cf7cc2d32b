import { memo, useEffect, useMemo, useRef, useState } from "react";
import { flushSync } from "react-dom";
import {
  ArrowRight,
  Headphones,
  Library,
  LoaderCircle,
  Music2,
  RefreshCw,
  Search,
  Settings2,
  Unplug,
  X,
} from "lucide-react";
import { invoke } from "./bridge.js";
import { AlbumGrid } from "./AlbumGrid.jsx";
import { CoverArt } from "./CoverArt.jsx";
import { DetailsButton } from "./DetailsButton.jsx";
import { deviceKeyOf, groupAlbums, mergeDetails, playerKey } from "./details.js";
import { canFocus, useFocusThroughWork } from "./focus.js";
import { countText, failureText, sizeText, timeText } from "./format.js";
import { ViewSwitch } from "./ViewSwitch.jsx";
import { WindowRows } from "./WindowRows.jsx";

// A song row's height before it is measured.
const songEstimate = 65;

/**
 * Hook: the connected player's music list, read again whenever the device
 * key or the refresh count changes. An answer for an earlier key or count
 * is dropped; a new player shows as loading before its call is made.
 */
export function PlayerLibraryLoader(device, refreshCount) {
  const key = deviceKeyOf(device);
  const deviceId = device ? device.id : null;
  const [state, setState] = useState(null);

  useEffect(() => {
    if (key === "") {
      setState(null);
      return undefined;
    }
    let current = true;
    setState({ key, status: "loading" });
    invoke("device_library", { deviceId }).then(
      (library) => {
        if (current) setState({ key, status: "ready", library });
      },
      (failure) => {
        if (current) setState({ key, status: "error", error: failureText(failure) });
      },
    );
    return () => {
      current = false;
    };
    // The key holds the device id.
  }, [key, refreshCount]);

  if (key === "") return null;
  if (state && state.key === key) return state;
  return { key, status: "loading" };
}

function searchText(song) {
  return `${song.title} ${song.artist ?? ""} ${song.album ?? ""}`.toLocaleLowerCase();
}

// The same order as `localeCompare` in the user's locale, without building
// a collator for each comparison.
const collator = new Intl.Collator();

function byText(member) {
  return (a, b) => collator.compare(a[member] ?? "", b[member] ?? "") || collator.compare(a.title ?? "", b.title ?? "");
}

const SongRow = memo(function SongRow({ song, disabled, open, index, measure }) {
  return (
    <div className="device-song" role="row" data-index={measure ? index : undefined} ref={measure}>
      <span className="track-title" role="cell">
        <span className="track-art">
          <CoverArt releaseId={song.release_id} />
        </span>
        <span className="track-text">
          <strong>{song.title}</strong>
          <small>
            {song.artist || "Unknown artist"} · {song.format}
          </small>
        </span>
      </span>
      <span className="song-album" role="cell">
        {song.album || "Unknown album"}
      </span>
      <span className="song-time" role="cell">
        {timeText(song.duration)}
      </span>
      <span role="cell">
        <DetailsButton title={song.title} disabled={disabled} onClick={() => open(song.id)} />
      </span>
    </div>
  );
});

function badgeText({ ejecting, device, ejectedName }) {
  if (ejecting) return "Ejecting…";
  if (device) return "Connected";
  if (ejectedName) return "Safe to unplug";
  return "Not connected";
}

function overviewLine({ device, ejectedName, paired }) {
  if (device) return "A little collection. Ready for anywhere.";
  if (ejectedName) return "Your music is ready to go. Unplug your player whenever you’re ready.";
  if (paired) return "Plug your player in to see its music again.";
  return "Connect your player or SD card, then set it up once.";
}

export function PlayerPage({
  device,
  paired,
  music,
  refresh,
  setup,
  eject,
  ejecting,
  ejectedName,
  disabled,
  showCollection,
  catalog,
  editDetails,
}) {
  const [query, setQuery] = useState("");
  const [view, setView] = useState("songs");
  const [albumFilter, setAlbumFilter] = useState(null);
  const [sortKey, setSortKey] = useState("title");

  const ready = music?.status === "ready";
  const loading = music?.status === "loading";
  const deviceId = device ? device.id : "";
  const library = ready ? music.library : null;
  const songs = useMemo(
    () => (library ? library.tracks.map((track) => mergeDetails(track, catalog[playerKey(deviceId, track.id)])) : []),
    [library, catalog, deviceId],
  );
  const albums = useMemo(() => groupAlbums(songs), [songs]);
  const selectedAlbum = albums.find((album) => album.id === albumFilter) ?? null;
  const artists = useMemo(
    () => new Set(songs.map((song) => song.artist).filter((artist) => typeof artist === "string" && artist !== "")).size,
    [songs],
  );
  const needle = query.toLocaleLowerCase().trim();
  const shownSongs = useMemo(
    () =>
      (selectedAlbum ? selectedAlbum.tracks : songs)
        .filter((song) => searchText(song).includes(needle))
        .sort(byText(sortKey)),
    [selectedAlbum, songs, needle, sortKey],
  );
  // The details dialog gets the song as the player reported it.
  const openSong = useMemo(() => {
    const reported = new Map();
    for (const track of library ? library.tracks : []) if (!reported.has(track.id)) reported.set(track.id, track);
    return (id) => {
      const original = reported.get(id);
      const song = original ?? songs.find((shown) => shown.id === id);
      editDetails(playerKey(deviceId, id), song);
    };
  }, [library, songs, deviceId, editDetails]);
  const usedBytes = device ? Math.max(0, device.total - device.free) : 0;
  const name = (device ? device.name.trim() : "") || ejectedName || "Your music player";
  // A filter naming an album that no longer exists (its songs got other
  // details) filters nothing, so it counts as no filter.
  const filtering = query !== "" || selectedAlbum !== null;

  // Controls that take themselves away hand focus to the nearest control
  // that stays: the search field after clearing, the album chip after
  // choosing an album, the view switch after clearing the chip.
  const searchField = useRef(null);
  const toolbar = useRef(null);
  const albumChip = useRef(null);
  const refreshButton = useRef(null);
  // Reading the music disables "Refresh music" and replaces "Try again".
  const holdFocus = useFocusThroughWork(loading ? "loading" : null, [refreshButton]);
  const reload = () => {
    holdFocus();
    refresh();
  };

  const clearQuery = () => {
    setQuery("");
    searchField.current?.focus();
  };

  const clearFilters = () => {
    flushSync(() => {
      setQuery("");
      setAlbumFilter(null);
    });
    searchField.current?.focus();
  };

  const clearAlbumFilter = () => {
    flushSync(() => setAlbumFilter(null));
    toolbar.current?.querySelector('[aria-pressed="true"]')?.focus();
  };

  const chooseAlbum = (id) => {
    flushSync(() => {
      setAlbumFilter(id);
      setView("songs");
    });
    if (canFocus(albumChip.current)) albumChip.current.focus();
  };

  let listArea;
  if (!device) {
    listArea = (
      <div className="empty-state player-empty">
        <Headphones size={38} aria-hidden="true" />
        <h3>Your next adventure is waiting.</h3>
        <p>
          Connect your player to browse its songs and albums.
          <br />
          Your computer collection is always here.
        </p>
        <button type="button" className="secondary" onClick={showCollection}>
          <Library size={16} aria-hidden="true" />
          My music
        </button>
      </div>
    );
  } else if (loading) {
    listArea = (
      <div className="empty-state player-empty" role="status">
        <LoaderCircle size={30} className="spin" aria-hidden="true" />
        <h3>Getting to know your music…</h3>
        <p>Reading songs, artists, and albums from your player.</p>
      </div>
    );
  } else if (music.status === "error") {
    listArea = (
      <div className="notice error" role="alert">
        <span className="notice-text">{music.error}</span>
        <button type="button" className="secondary" disabled={disabled} onClick={reload}>
          Try again
        </button>
      </div>
    );
  } else {
    const { incomplete, unreadable } = music.library;
    const shownSet = new Set(shownSongs);
    const shownAlbums = albums.filter((album) => album.tracks.some((song) => shownSet.has(song)));
    listArea = (
      <>
        {incomplete && (
          <div className="notice" role="status">
            Some of the collection could not be read. Showing the music found so far; reconnect your player and refresh
            to try again.
          </div>
        )}
        {unreadable > 0 && (
          <p className="metadata-note">
            Details unavailable for {unreadable} {unreadable === 1 ? "song" : "songs"}. Original names are shown when
            tags can’t be read.
          </p>
        )}
        {songs.length === 0 ? (
          <div className="empty-state player-empty">
            <Music2 size={35} aria-hidden="true" />
            <h3>A little room for your favorites.</h3>
            <p>No music found yet. Send songs from your collection to get started.</p>
            <button type="button" className="primary" onClick={showCollection}>
              Choose music <ArrowRight size={17} aria-hidden="true" />
            </button>
          </div>
        ) : (
          <>
            <div className="player-toolbar" ref={toolbar}>
              <ViewSwitch
                label="Browse player by"
                view={view}
                setView={setView}
                setAlbumFilter={setAlbumFilter}
              />
              <label className="music-search">
                <Search size={15} aria-hidden="true" />
                <input
                  ref={searchField}
                  type="search"
                  aria-label="Search player music"
                  placeholder="Search songs, artists, albums"
                  value={query}
                  onChange={(event) => setQuery(event.target.value)}
                />
                {query !== "" && (
                  <button type="button" className="text-button" aria-label="Clear search" onClick={clearQuery}>
                    <X size={14} aria-hidden="true" />
                  </button>
                )}
              </label>
            </div>
            {selectedAlbum && (
              <button ref={albumChip} type="button" className="album-filter" onClick={clearAlbumFilter}>
                {selectedAlbum.title}
                <X size={13} aria-hidden="true" />
                <span className="sr-only">Clear album filter</span>
              </button>
            )}
            {view === "songs" && shownSongs.length > 0 && (
              <>
                <div className="music-results">
                  <span>
                    {countText(shownSongs.length, "song", "songs")}
                    {filtering ? " found" : " in your pocket"}
                  </span>
                  <label>
                    Sort by{" "}
                    <select aria-label="Sort player music" value={sortKey} onChange={(event) => setSortKey(event.target.value)}>
                      <option value="title">Title</option>
                      <option value="artist">Artist</option>
                      <option value="album">Album</option>
                    </select>
                  </label>
                </div>
                <div className="device-song-list" role="table" aria-label="Songs on your player">
                  <div className="device-song-header" role="row">
                    <span role="columnheader">SONG / ARTIST</span>
                    <span role="columnheader">ALBUM</span>
                    <span role="columnheader" className="time-head">
                      TIME
                    </span>
                    <span role="columnheader" className="sr-only">
                      DETAILS
                    </span>
                  </div>
                  <WindowRows
                    count={shownSongs.length}
                    estimateSize={songEstimate}
                    renderRow={(index, measure) => (
                      <SongRow
                        key={shownSongs[index].id}
                        song={shownSongs[index]}
                        disabled={disabled}
                        open={openSong}
                        index={index}
                        measure={measure}
                      />
                    )}
                  />
                </div>
              </>
            )}
            {view === "albums" && shownSongs.length > 0 && <AlbumGrid albums={shownAlbums} onSelect={chooseAlbum} />}
            {shownSongs.length === 0 && (
              <div className="empty-state">
                <Search size={26} aria-hidden="true" />
                <h3>No songs found.</h3>
                <p>Try another title, artist, or album.</p>
                <button type="button" className="text-button" onClick={clearFilters}>
                  Clear filters
                </button>
              </div>
            )}
          </>
        )}
      </>
    );
  }

  const meterMax = device && device.total > 0 ? device.total : 1;
  const meterValue = device ? Math.min(usedBytes, device.total) : 0;
  const meterWidth = device && device.total > 0 ? Math.min(100, (usedBytes / device.total) * 100) : 0;
  const collectionBytes = songs.reduce((sum, song) => sum + (Number(song.bytes) || 0), 0);

  return (
    <section className="player-page" aria-label="Player music manager">
      <div className="page-heading">
        <div>
          <p className="eyebrow">YOUR MUSIC, OUT IN THE WORLD</p>
          <h1>
            My player<span className="title-dot">.</span>
          </h1>
          <p>All the music you’re taking with you.</p>
        </div>
      </div>

      <section className="device-hero" aria-label="Player overview">
        <div className="player-illustration" aria-hidden="true">
          <div className="player-screen">
            <Music2 size={27} />
            <span>quelby</span>
          </div>
          <div className="player-wheel" />
        </div>
        <div className="device-details">
          <span className={`connection-badge${device ? " online" : ""}`}>
            <span className="badge-dot" />
            {badgeText({ ejecting, device, ejectedName })}
          </span>
          <h2 className="device-name">{name}</h2>
          <p className="device-line">{overviewLine({ device, ejectedName, paired })}</p>
          {device && (
            <div className="device-stats">
              <div>
                <strong>{ready ? songs.length : "—"}</strong>
                <span>Songs</span>
              </div>
              <div>
                <strong>{ready ? albums.length : "—"}</strong>
                <span>Albums</span>
              </div>
              <div>
                <strong>{ready ? artists : "—"}</strong>
                <span>Artists</span>
              </div>
            </div>
          )}
          <div className="device-actions">
            {device && (
              <button
                type="button"
                className="secondary"
                disabled={disabled || loading}
                title={loading ? "Wait for your music to finish loading" : "Safely disconnect your player"}
                onClick={eject}
              >
                {ejecting ? (
                  <LoaderCircle size={15} className="spin" aria-hidden="true" />
                ) : (
                  <Unplug size={15} aria-hidden="true" />
                )}
                {ejecting ? "Ejecting player…" : "Eject player"}
              </button>
            )}
            <button type="button" className="text-button" disabled={disabled} onClick={setup}>
              <Settings2 size={15} aria-hidden="true" />
              {paired ? "Change player" : "Set up player"}
            </button>
          </div>
        </div>
      </section>

      {device && (
        <section className="device-storage" aria-label="Player storage">
          <div className="storage-numbers">
            <span>
              <strong>{sizeText(device.free)}</strong> available
            </span>
            <span>{sizeText(device.total)} capacity</span>
          </div>
          <div
            className="storage-meter"
            role="meter"
            aria-label="Player storage used"
            aria-valuemin={0}
            aria-valuemax={meterMax}
            aria-valuenow={meterValue}
          >
            <div className="storage-bar" style={{ width: `${meterWidth}%` }} />
          </div>
          <p>
            {sizeText(usedBytes)} used on your player
            {ready && ` · ${sizeText(collectionBytes)} in this music collection`}
          </p>
        </section>
      )}

      <div className="library-heading player-library-heading">
        <div>
          <h2>On your player {ready ? songs.length : ""}</h2>
          <p>Music already on your device, including songs added elsewhere.</p>
        </div>
        {device && (
          <button
            ref={refreshButton}
            type="button"
            className="secondary"
            disabled={loading || disabled}
            onClick={reload}
          >
            <RefreshCw size={15} className={loading ? "spin" : undefined} aria-hidden="true" />
            Refresh music
          </button>
        )}
      </div>
      {listArea}
    </section>
  );
}
