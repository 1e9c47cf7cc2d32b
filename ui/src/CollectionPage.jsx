import { memo, useCallback, useId, useMemo, useRef } from "react";
import { flushSync } from "react-dom";
import {
  ArrowRight,
  Check,
  Download,
  Headphones,
  Link,
  LoaderCircle,
  Music,
  Plus,
  RefreshCw,
  Search,
  Unplug,
  X,
} from "lucide-react";
import { AlbumGrid } from "./AlbumGrid.jsx";
import { CoverArt } from "./CoverArt.jsx";
import { DetailsButton } from "./DetailsButton.jsx";
import { canFocus } from "./focus.js";
import { countText, sizeText, timeText } from "./format.js";
import { everySelected, toggled, withRows } from "./selection.js";
import { ViewSwitch } from "./ViewSwitch.jsx";
import { WindowRows } from "./WindowRows.jsx";

// A row's height before it is measured: padding, the cover and the line.
const rowEstimate = 61;

const jobStatusText = {
  waiting: "Waiting",
  downloading: "Downloading & converting…",
  done: "Ready",
  failed: "Failed",
};

function JobIcon({ status }) {
  if (status === "downloading") return <LoaderCircle size={16} className="spin" aria-hidden="true" />;
  if (status === "done") return <Check size={16} aria-hidden="true" />;
  if (status === "failed") return <X size={16} aria-hidden="true" />;
  return <Music size={16} aria-hidden="true" />;
}

function playerMusicStatus(music) {
  if (music?.status === "ready") return countText(music.library.tracks.length, "song", "songs");
  if (music?.status === "error") return "Music needs a refresh";
  return "Reading your music…";
}

function PlayerCard({ device, paired, music, ejectedName, operation, inShell, pairPlayer, ejectPlayer, browsePlayer }) {
  const idle = inShell && operation === null;
  let title;
  let line;
  if (device) {
    title = (
      <>
        {device.name.trim() || "Your music player"}
        <span className="connection-dot" />
      </>
    );
    line = `Connected · ${playerMusicStatus(music)} · ${sizeText(device.free)} available`;
  } else if (ejectedName) {
    title = ejectedName;
    line = "Safe to unplug. Reconnect whenever you’re ready.";
  } else if (paired) {
    title = "Your player is taking a break";
    line = "Plug it in. We’ll recognize it automatically.";
  } else {
    title = "Meet your music player";
    line = "Your favorite songs, ready to take with you. Connect a player to get started.";
  }
  return (
    <section className="player-card">
      <div className={`player-icon${device ? " connected" : ""}`}>
        <Headphones size={25} aria-hidden="true" />
      </div>
      <div className="player-info">
        <h2>{title}</h2>
        <p>{line}</p>
      </div>
      <div className="player-quick-actions">
        <button type="button" className="secondary" disabled={!idle} onClick={device ? browsePlayer : pairPlayer}>
          <Headphones size={16} aria-hidden="true" />
          {device ? "Browse player" : paired ? "Change player" : "Set up player"}
        </button>
        {device && (
          <button
            type="button"
            className="secondary"
            disabled={!idle || music?.status === "loading"}
            onClick={ejectPlayer}
          >
            {operation === "eject" ? (
              <LoaderCircle size={15} className="spin" aria-hidden="true" />
            ) : (
              <Unplug size={15} aria-hidden="true" />
            )}
            {operation === "eject" ? "Ejecting player…" : "Eject player"}
          </button>
        )}
      </div>
    </section>
  );
}

// One collection row; drawn again only when something it shows changes.
const TrackRow = memo(function TrackRow({ row, track, checked, running, toggle, openDetails, index, measure }) {
  const byline = [row.artist, row.album].filter((part) => typeof part === "string" && part !== "");
  return (
    <div className="track-row" data-index={measure ? index : undefined} ref={measure}>
      <input
        type="checkbox"
        id={`select-${row.id}`}
        aria-label={`Select ${row.title}`}
        checked={checked}
        onChange={() => toggle(row.id)}
      />
      <label className="track-title" htmlFor={`select-${row.id}`}>
        <span className="track-art">
          <CoverArt releaseId={row.release_id} />
        </span>
        <span className="track-text">
          <strong>{row.title}</strong>
          <small>{byline.length > 0 ? byline.join(" · ") : "MP3 · Ready to go"}</small>
        </span>
      </label>
      <span className="track-time">{timeText(row.duration)}</span>
      <span className="track-size">{sizeText(row.bytes)}</span>
      <DetailsButton title={row.title} disabled={running} onClick={() => openDetails(track)} />
    </div>
  );
});

// "My music": links, the download queue, the player card and the collection.
// Everything it shows and starts belongs to the shell.
export function CollectionPage(props) {
  const {
    inShell,
    operation,
    tracks,
    rows,
    albums,
    device,
    tools,
    preferences,
    linkText,
    setLinkText,
    inspectLink,
    candidates,
    chosen,
    setChosen,
    closeCandidates,
    startDownloads,
    jobs,
    dismissJobs,
    selected,
    setSelected,
    view,
    setView,
    albumFilter,
    setAlbumFilter,
    sendTracks,
    autoSend,
    switchAutoSend,
    openDetails,
  } = props;
  const running = operation !== null;
  const libraryIds = useMemo(() => new Set(tracks.map((track) => track.id)), [tracks]);
  const tracksById = useMemo(() => {
    const byId = new Map();
    for (const track of tracks) if (!byId.has(track.id)) byId.set(track.id, track);
    return byId;
  }, [tracks]);
  const chosenCount = candidates.filter((candidate) => chosen.has(candidate.id)).length;
  const finished = jobs.filter((job) => job.status === "done" || job.status === "failed").length;
  const failedJobs = jobs.filter((job) => job.status === "failed");
  const filterAlbum = albumFilter === null ? null : (albums.find((album) => album.id === albumFilter) ?? null);
  const listed = filterAlbum ? filterAlbum.tracks : rows;
  const allListedSelected = everySelected(listed, selected);
  const totalBytes = useMemo(() => tracks.reduce((sum, track) => sum + (Number(track.bytes) || 0), 0), [tracks]);

  const toggle = useCallback((id) => setSelected((ids) => toggled(ids, id)), [setSelected]);
  const toggleListed = (on) => setSelected((ids) => withRows(ids, listed, on));
  const toggleChosen = (id) => setChosen((ids) => toggled(ids, id));

  // Controls that take themselves away hand focus to the nearest control
  // that stays: the link field above a card that closes, the album chip
  // after choosing an album, the view switch after clearing the chip.
  const linkField = useRef(null);
  const selectNew = useRef(null);
  const toolbar = useRef(null);
  const albumChip = useRef(null);
  const queueHeading = useId();
  const focusLinkField = () => linkField.current?.focus();
  const chooseAlbum = (id) => {
    flushSync(() => {
      setAlbumFilter(id);
      setView("songs");
    });
    if (canFocus(albumChip.current)) albumChip.current.focus();
  };
  const clearAlbumFilter = () => {
    flushSync(() => setAlbumFilter(null));
    toolbar.current?.querySelector('[aria-pressed="true"]')?.focus();
  };
  const lastFinished = jobs.findLast((job) => job.status === "done" || job.status === "failed");

  return (
    <div className="collection-page">
      <div className="page-heading">
        <div>
          <p className="eyebrow">COLLECT THE SONGS YOU LOVE</p>
          <h1>
            My music<span className="title-dot">.</span>
          </h1>
          <p>A soundtrack for wherever the day takes you.</p>
        </div>
        <div className="heading-art" aria-hidden="true">
          <Music size={29} />
          <span>♫</span>
        </div>
      </div>

      <section className="add-card">
        <div className="section-title">
          <span className="icon-circle">
            <Plus size={18} aria-hidden="true" />
          </span>
          <div>
            <h2>Start with a link</h2>
            <p>A song, a playlist, a new favorite.</p>
          </div>
        </div>
        <form onSubmit={inspectLink}>
          <label className="url-input">
            <Link size={18} aria-hidden="true" />
            <input
              ref={linkField}
              type="url"
              required
              aria-label="YouTube video or playlist URL"
              placeholder="Paste a YouTube video or playlist link"
              value={linkText}
              onChange={(event) => setLinkText(event.target.value)}
            />
          </label>
          <button
            type="submit"
            className="primary"
            disabled={!inShell || running || linkText.trim() === "" || tools.length > 0}
          >
            {operation === "inspect" ? (
              <LoaderCircle size={18} className="spin" aria-hidden="true" />
            ) : (
              <Plus size={18} aria-hidden="true" />
            )}
            {operation === "inspect" ? "Finding tracks…" : "Find music"}
          </button>
        </form>
        <div className="input-hint">
          <span>YOUTUBE VIDEOS &amp; PLAYLISTS</span>
          <span className="hint-second">Converted to MP3, ready for your player</span>
        </div>
      </section>

      {candidates.length > 0 && (
        <section className="preview-card">
          <div className="library-heading">
            <h2>Choose your tracks {candidates.length}</h2>
            <button
              type="button"
              className="text-button"
              disabled={running}
              onClick={() => {
                closeCandidates();
                focusLinkField();
              }}
            >
              <X size={16} aria-hidden="true" />
              Close
            </button>
          </div>
          <div className="candidate-list">
            {candidates.map((candidate) => {
              const inLibrary = libraryIds.has(candidate.id);
              return (
                <label className="candidate" key={candidate.id}>
                  <input
                    type="checkbox"
                    checked={inLibrary || chosen.has(candidate.id)}
                    disabled={inLibrary || running}
                    onChange={() => toggleChosen(candidate.id)}
                  />
                  <span className="candidate-title">{candidate.title}</span>
                  <small>{inLibrary ? "In your library" : timeText(candidate.duration)}</small>
                </label>
              );
            })}
          </div>
          <div className="preview-footer">
            <div className="selection-actions">
              <button
                ref={selectNew}
                type="button"
                className="text-button"
                disabled={running}
                onClick={() => setChosen(new Set(candidates.filter((c) => !libraryIds.has(c.id)).map((c) => c.id)))}
              >
                Select all new tracks
              </button>
              <button
                type="button"
                className="text-button"
                disabled={running || chosenCount === 0}
                onClick={() => {
                  setChosen(new Set());
                  // This button is disabled with nothing chosen.
                  selectNew.current?.focus();
                }}
              >
                Deselect all
              </button>
            </div>
            <button
              type="button"
              className="primary"
              disabled={running || chosenCount === 0}
              onClick={() => {
                startDownloads();
                focusLinkField();
              }}
            >
              <Download size={17} aria-hidden="true" />
              Add {countText(chosenCount, "track", "tracks")}
            </button>
          </div>
        </section>
      )}

      {jobs.length > 0 && (
        <section className="queue">
          <div className="library-heading">
            <h2 id={queueHeading}>
              {operation === "download" ? "Gathering your music" : "Download queue"}{" "}
              <span className="queue-count">
                {finished}/{jobs.length}
              </span>
            </h2>
            <div className="queue-actions">
              {!running && failedJobs.length > 0 && (
                <button type="button" className="secondary" onClick={() => startDownloads(failedJobs)}>
                  <RefreshCw size={14} aria-hidden="true" />
                  Retry failed
                </button>
              )}
              {operation !== "download" && (
                <button
                  type="button"
                  className="text-button"
                  onClick={() => {
                    dismissJobs();
                    focusLinkField();
                  }}
                >
                  Dismiss
                </button>
              )}
            </div>
          </div>
          <div
            className="progress"
            role="progressbar"
            aria-labelledby={queueHeading}
            aria-valuemin={0}
            aria-valuemax={jobs.length}
            aria-valuenow={finished}
            aria-valuetext={`${finished}/${jobs.length}`}
          >
            <div className="progress-bar" style={{ width: `${(finished / jobs.length) * 100}%` }} />
          </div>
          <p className="sr-only" aria-live="polite">
            {lastFinished ? `${lastFinished.title}: ${jobStatusText[lastFinished.status]}` : ""}
          </p>
          {jobs.map((job) => (
            <div className="job" key={job.id}>
              <JobIcon status={job.status} />
              <div className="job-text">
                <span>{job.title}</span>
                {job.status === "failed" && <span className="job-error">{job.error}</span>}
              </div>
              <span className="job-status">{jobStatusText[job.status]}</span>
            </div>
          ))}
        </section>
      )}

      <PlayerCard {...props} />

      <section className="library">
        <div className="library-heading">
          <div>
            <h2>Your collection {tracks.length}</h2>
            <p>{tracks.length === 0 ? "A home for your favorite sounds" : `${sizeText(totalBytes)} of good company`}</p>
          </div>
          <button
            type="button"
            className="primary"
            disabled={!inShell || running || !device || tracks.length === 0}
            onClick={() => sendTracks(selected.size > 0 ? [...selected] : tracks.map((track) => track.id))}
          >
            {operation === "transfer" ? (
              <LoaderCircle size={17} className="spin" aria-hidden="true" />
            ) : (
              <ArrowRight size={17} aria-hidden="true" />
            )}
            {operation === "transfer"
              ? "Copying music…"
              : selected.size > 0
                ? `Send ${selected.size} to player`
                : "Send to player"}
          </button>
        </div>

        {tracks.length > 0 && (
          <div className="player-toolbar" ref={toolbar}>
            <ViewSwitch
              label="Browse collection by"
              view={view}
              setView={setView}
              setAlbumFilter={setAlbumFilter}
            />
            <p className="metadata-hint">
              <Search size={14} aria-hidden="true" />
              Find details to add artists, albums, and covers.
            </p>
          </div>
        )}

        {tracks.length === 0 ? (
          <div className="empty-state">
            <div className="empty-art" aria-hidden="true">
              <span className="floating-note">♪</span>
              <div className="cassette">
                <div className="cassette-label" />
                <div className="cassette-bottom" />
              </div>
              <span className="floating-star">✦</span>
            </div>
            <h3>Every adventure needs a soundtrack.</h3>
            <p>
              Paste your first link above.
              <br />
              We’ll turn it into music you can take anywhere.
            </p>
            <p className="empty-caption">BIG FAVORITES. LITTLE PLAYER.</p>
          </div>
        ) : view === "albums" ? (
          <AlbumGrid albums={albums} onSelect={chooseAlbum} />
        ) : (
          <>
            {filterAlbum && (
              <button ref={albumChip} type="button" className="album-filter" onClick={clearAlbumFilter}>
                {filterAlbum.title}
                <X size={13} aria-hidden="true" />
                <span className="sr-only">Clear album filter</span>
              </button>
            )}
            <div className="track-table collection-table">
              <div className="table-header">
                <input
                  type="checkbox"
                  aria-label="Select all tracks"
                  checked={allListedSelected}
                  onChange={(event) => toggleListed(event.target.checked)}
                />
                <span>TRACK</span>
                <span className="time-head">TIME</span>
                <span className="size-head">SIZE</span>
                <span className="sr-only">DETAILS</span>
              </div>
              <WindowRows
                count={listed.length}
                estimateSize={rowEstimate}
                renderRow={(index, measure) => {
                  const row = listed[index];
                  return (
                    <TrackRow
                      key={row.id}
                      row={row}
                      track={tracksById.get(row.id) ?? row}
                      checked={selected.has(row.id)}
                      running={running}
                      toggle={toggle}
                      openDetails={openDetails}
                      index={index}
                      measure={measure}
                    />
                  );
                }}
              />
            </div>
          </>
        )}

        <div className="library-footer">
          <label className="auto-label">
            <input
              type="checkbox"
              checked={autoSend}
              disabled={!inShell}
              onChange={(event) => switchAutoSend(event.target.checked)}
            />
            <RefreshCw size={14} aria-hidden="true" />
            Automatically send my collection when connected
          </label>
          <span>New downloads: MP3 · {preferences ? preferences.audio_quality : 192} kbps</span>
        </div>
      </section>
    </div>
  );
}
