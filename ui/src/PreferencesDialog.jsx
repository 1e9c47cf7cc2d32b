import { useEffect, useRef, useState } from "react";
import { Folder, LoaderCircle, X } from "lucide-react";
import { chooseFolder, invoke } from "./bridge.js";
import { useFocusReturnOnClose, useFocusThroughWork } from "./focus.js";
import { failureText } from "./format.js";

const qualities = [
  [128, "Smaller files · 128 kbps"],
  [192, "Standard · 192 kbps"],
  [320, "Higher quality · 320 kbps"],
];

// Edits a copy of the preferences; the native side checks every value and
// does the whole library move, so the dialog only offers what it accepts.
export function PreferencesDialog({ preferences, onLoaded, savePreferences, onClose }) {
  const [loaded, setLoaded] = useState(preferences);
  const [working, setWorking] = useState(preferences);
  const [moveMusic, setMoveMusic] = useState(true);
  const [busy, setBusy] = useState(null);
  const [error, setError] = useState("");
  const [retries, setRetries] = useState(0);
  const busyNow = useRef(null);
  const dialog = useRef(null);
  const qualityField = useRef(null);
  const closeButton = useRef(null);
  const chooseButton = useRef(null);
  busyNow.current = busy;
  // Back to the preferences button when the dialog closes, however it closes.
  useFocusReturnOnClose(dialog, [".preferences-button", ".nav-item.active"]);
  const holdFocus = useFocusThroughWork(busy);

  useEffect(() => {
    const element = dialog.current;
    if (element && !element.open) element.showModal();
    // The first field, or the close button while the preferences load; never
    // the dialog box itself.
    (qualityField.current ?? closeButton.current)?.focus();
  }, []);

  useEffect(() => {
    if (loaded) return undefined;
    let live = true;
    setError("");
    invoke("get_preferences").then(
      (reply) => {
        if (!live) return;
        setLoaded(reply);
        setWorking(reply);
        onLoaded(reply);
      },
      (failure) => {
        if (live) setError(failureText(failure));
      },
    );
    return () => {
      live = false;
    };
    // Loading runs again only for "Try again".
  }, [retries]);

  const libraryChanged = Boolean(working) && working.library_folder !== loaded?.library_folder;

  const close = () => {
    if (busyNow.current === null) onClose();
  };

  const choose = async () => {
    if (!working || busyNow.current !== null) return;
    holdFocus();
    busyNow.current = "choose";
    setBusy("choose");
    setError("");
    try {
      const chosen = await chooseFolder({
        title: "Choose your computer music library",
        defaultPath: working.library_folder,
      });
      if (chosen !== null) setWorking((copy) => ({ ...copy, library_folder: chosen }));
    } catch (failure) {
      setError(failureText(failure));
    }
    busyNow.current = null;
    setBusy(null);
  };

  const save = async (event) => {
    event.preventDefault();
    if (!working || busyNow.current !== null) return;
    holdFocus();
    busyNow.current = "save";
    setBusy("save");
    setError("");
    try {
      await savePreferences(working, libraryChanged && moveMusic);
    } catch (failure) {
      setError(failureText(failure));
      busyNow.current = null;
      setBusy(null);
      return;
    }
    onClose();
  };

  let status = "";
  if (busy === "choose") status = "Choosing a folder…";
  else if (busy === "save") status = libraryChanged && moveMusic ? "Saving preferences and moving music…" : "Saving preferences…";

  return (
    <dialog
      ref={dialog}
      className="metadata-dialog preferences-dialog"
      aria-labelledby="preferences-title"
      tabIndex={-1}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
    >
      <div className="preferences-heading">
        <div>
          <p className="eyebrow">MAKE YOURSELF AT HOME</p>
          <h2 id="preferences-title">Preferences</h2>
        </div>
        <button
          ref={closeButton}
          type="button"
          className="text-button"
          aria-label="Close preferences"
          disabled={busy !== null}
          onClick={close}
        >
          <X size={20} aria-hidden="true" />
        </button>
      </div>
      {error !== "" && (
        <div className="notice error" role="alert">
          {error}
        </div>
      )}
      {working ? (
        <form onSubmit={save}>
          <div className="preferences-fields">
            <fieldset disabled={busy !== null}>
              <div className="preference-section">
                <label htmlFor="audio-quality">Download quality</label>
                <p>Applies to new downloads. Songs already in your library keep their current quality.</p>
                <select
                  ref={qualityField}
                  id="audio-quality"
                  value={working.audio_quality}
                  onChange={(event) => {
                    const quality = Number(event.target.value);
                    setWorking((copy) => ({ ...copy, audio_quality: quality }));
                  }}
                >
                  {qualities.map(([value, label]) => (
                    <option key={value} value={value}>
                      {label}
                    </option>
                  ))}
                </select>
              </div>
              <div className="preference-section">
                <label htmlFor="library-folder">Computer library location</label>
                <p>Store your collection on your computer, separate from your player.</p>
                <output id="library-folder" className="library-path" aria-label="Library folder">
                  {working.library_folder}
                </output>
                <div className="preference-buttons">
                  <button ref={chooseButton} type="button" className="secondary" onClick={choose}>
                    <Folder size={15} aria-hidden="true" />
                    Choose folder
                  </button>
                  {working.library_folder !== working.default_library_folder && (
                    <button
                      type="button"
                      className="text-button"
                      onClick={() => {
                        setWorking((copy) => ({ ...copy, library_folder: copy.default_library_folder }));
                        // This button goes away; the folder's other button is next to it.
                        chooseButton.current?.focus();
                      }}
                    >
                      Use default location
                    </button>
                  )}
                </div>
                {libraryChanged && (
                  <div className="library-move-choice">
                    <label>
                      <input type="checkbox" checked={moveMusic} onChange={(event) => setMoveMusic(event.target.checked)} />
                      Move my existing music
                    </label>
                    <p>
                      {moveMusic
                        ? "Choose an empty folder. Music is copied and verified before the old copies are removed. Large collections may take a while."
                        : "Existing music stays in the old folder and leaves My music. The selected folder must be empty or an existing Quelby library."}
                    </p>
                  </div>
                )}
              </div>
              <div className="preference-section">
                <label className="preference-toggle">
                  <input
                    type="checkbox"
                    checked={working.auto_dismiss}
                    onChange={(event) => {
                      const on = event.target.checked;
                      setWorking((copy) => ({ ...copy, auto_dismiss: on }));
                    }}
                  />
                  Automatically dismiss notifications
                </label>
                <p>
                  {working.auto_dismiss
                    ? "Success messages fade after 5 seconds; errors after 8 seconds. Hover or focus to keep them visible."
                    : "Messages stay visible until you dismiss them."}
                </p>
              </div>
            </fieldset>
          </div>
          <div className="preferences-footer">
            {busy !== null && (
              <span className="preferences-status" role="status">
                {status}
              </span>
            )}
            <button type="button" className="secondary" disabled={busy !== null} onClick={close}>
              Cancel
            </button>
            <button type="submit" className="primary" disabled={busy !== null}>
              {busy !== null && <LoaderCircle size={15} className="spin" aria-hidden="true" />}
              Save preferences
            </button>
          </div>
        </form>
      ) : (
        <div className="preferences-loading" role="status">
          {error === "" ? (
            "Loading preferences…"
          ) : (
            <button type="button" className="secondary" onClick={() => setRetries((count) => count + 1)}>
              Try again
            </button>
          )}
        </div>
      )}
    </dialog>
  );
}
