import { useEffect, useRef, useState } from "react";
import { LoaderCircle, Search, Undo2, X } from "lucide-react";
import { invoke } from "./bridge.js";
import { CoverArt } from "./CoverArt.jsx";
import { mergeDetails, searchTerms } from "./details.js";
import { useFocusReturnOnClose, useFocusThroughWork } from "./focus.js";
import { failureText, lengthText } from "./format.js";

function matchLine(match) {
  let line = match.album || "No album listed";
  if (match.year) line += ` · ${match.year}`;
  line += ` · ${lengthText(match.duration)}`;
  if (match.version) line += ` · ${match.version}`;
  return line;
}

// Search MusicBrainz for one song, review a match and keep it, or drop the
// details saved before. Every search and save takes a ticket; an answer whose
// ticket is no longer the latest is dropped (a save still reaches `onSaved`).
export function MetadataDialog({ song, detailsKey, saved, onSaved, onClose }) {
  const [initial] = useState(() => searchTerms(mergeDetails(song, saved)));
  const [title, setTitle] = useState(initial.title);
  const [artist, setArtist] = useState(initial.artist);
  const [matches, setMatches] = useState(null);
  const [busy, setBusy] = useState(null);
  const [error, setError] = useState("");
  const [chosen, setChosen] = useState(null);
  const requests = useRef(0);
  const busyNow = useRef(null);
  const dialog = useRef(null);
  const titleField = useRef(null);
  busyNow.current = busy;
  // Back to the song's details button when the dialog closes; when that row
  // is gone, to the list it was in.
  useFocusReturnOnClose(dialog);
  // The fields are disabled while a search runs; focus comes back to the one
  // the search started from.
  const holdFocus = useFocusThroughWork(busy);

  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal();
    titleField.current?.focus();
    return () => {
      requests.current += 1;
    };
  }, []);

  const edit = (setter) => (event) => {
    setter(event.target.value);
    setMatches(null);
    setChosen(null);
  };

  const search = async (event) => {
    event.preventDefault();
    if (busyNow.current !== null || title.trim() === "") return;
    holdFocus();
    const ticket = ++requests.current;
    busyNow.current = "search";
    setBusy("search");
    setError("");
    setMatches(null);
    setChosen(null);
    try {
      const answer = await invoke("search_metadata", { title: title.trim(), artist: artist.trim() });
      if (requests.current !== ticket) return;
      setMatches(Array.isArray(answer) ? answer : []);
      setBusy(null);
    } catch (failure) {
      if (requests.current !== ticket) return;
      setError(failureText(failure));
      setBusy(null);
    }
  };

  const save = async (details) => {
    if (busyNow.current !== null) return;
    holdFocus();
    const ticket = ++requests.current;
    busyNow.current = "save";
    setBusy("save");
    setError("");
    let map;
    try {
      map = await invoke("save_metadata", { key: detailsKey, details });
    } catch (failure) {
      if (requests.current !== ticket) return;
      setError(failureText(failure));
      setBusy(null);
      return;
    }
    onSaved(map);
    if (requests.current === ticket) onClose();
  };

  const cancel = (event) => {
    event.preventDefault();
    if (busyNow.current !== "save") onClose();
  };

  const searching = busy === "search";
  const saving = busy === "save";
  const hasMatches = Array.isArray(matches) && matches.length > 0;

  return (
    <dialog
      ref={dialog}
      className="metadata-dialog"
      aria-labelledby="metadata-title"
      tabIndex={-1}
      onCancel={cancel}
    >
      <div className="metadata-dialog-heading">
        <div>
          <p className="eyebrow">GIVE YOUR MUSIC A LITTLE CONTEXT</p>
          <h2 id="metadata-title">Find song details</h2>
        </div>
        <button type="button" className="text-button" aria-label="Close song details" disabled={saving} onClick={onClose}>
          <X size={20} aria-hidden="true" />
        </button>
      </div>
      <p className="metadata-original">
        For <strong>{song.title}</strong> · {lengthText(song.duration)}
      </p>
      <p className="metadata-explainer">
        Search MusicBrainz by title and artist, then review a match. Audio stays on your device.
      </p>
      <form className="metadata-search" onSubmit={search}>
        <label>
          <span>Song title</span>
          <input
            ref={titleField}
            value={title}
            maxLength={200}
            required
            disabled={busy !== null}
            onChange={edit(setTitle)}
          />
        </label>
        <label>
          <span>
            Artist <span className="optional">(optional)</span>
          </span>
          <input value={artist} maxLength={200} disabled={busy !== null} onChange={edit(setArtist)} />
        </label>
        <button type="submit" className="primary" disabled={busy !== null || title.trim() === ""}>
          {searching ? <LoaderCircle size={16} className="spin" aria-hidden="true" /> : <Search size={16} aria-hidden="true" />}
          Search matches
        </button>
      </form>
      {searching && (
        <p className="metadata-explainer" role="status">
          Looking for recordings and albums…
        </p>
      )}
      {error !== "" && (
        <div className="notice error" role="alert">
          {error}
        </div>
      )}
      {Array.isArray(matches) && matches.length === 0 && (
        <div className="empty-state">
          <Search size={24} aria-hidden="true" />
          <h3>No matches yet.</h3>
          <p>Try a shorter title, remove video labels, or change the artist.</p>
        </div>
      )}
      {hasMatches && (
        <>
          <p className="metadata-explainer">
            {matches.length} possible {matches.length === 1 ? "match" : "matches"}. Album editions and recordings can
            differ.
          </p>
          <div className="metadata-matches">
            {matches.map((match, index) => (
              <button
                type="button"
                key={`${match.recording_id}-${index}`}
                className={`metadata-match${chosen === match ? " chosen" : ""}`}
                aria-pressed={chosen === match}
                disabled={saving}
                onClick={() => setChosen(match)}
              >
                <span className="match-art">
                  <CoverArt releaseId={match.release_id} />
                </span>
                <span className="match-text">
                  <strong>{match.title}</strong>
                  <span>{match.artist}</span>
                  <small>{matchLine(match)}</small>
                </span>
                <span className="match-review">Review</span>
              </button>
            ))}
          </div>
        </>
      )}
      {chosen && (
        <section className="metadata-review" aria-label="Review selected details">
          <h3>Ready to use these details?</h3>
          <dl>
            <dt>Title</dt>
            <dd>{chosen.title}</dd>
            <dt>Artist</dt>
            <dd>{chosen.artist}</dd>
            <dt>Album</dt>
            <dd>{chosen.album || "No album listed"}</dd>
          </dl>
          <p>
            {chosen.album
              ? `This song will appear under “${chosen.album}” in Albums.`
              : "This recording has no album information."}{" "}
            Artwork appears when available.
          </p>
          <button type="button" className="primary" disabled={busy !== null} onClick={() => save(chosen)}>
            {saving && <LoaderCircle size={16} className="spin" aria-hidden="true" />}
            Use these details
          </button>
        </section>
      )}
      <div className="metadata-dialog-footer">
        <p>
          Saved in Quelby only. Original tags and audio files stay unchanged.
          <br />
          Metadata: MusicBrainz · Artwork: Cover Art Archive
        </p>
        {saved && (
          <button type="button" className="text-button" disabled={busy !== null} onClick={() => save(null)}>
            <Undo2 size={14} aria-hidden="true" />
            Reset saved details
          </button>
        )}
      </div>
    </dialog>
  );
}
