import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { chooseFolder, invoke, invokeText, isInShell, parseReply } from "./bridge.js";
import { CollectionPage } from "./CollectionPage.jsx";
import { deviceKeyOf, groupAlbums, libraryKey, mergeDetails } from "./details.js";
import { focusLost, rememberFocus, returnFocus } from "./focus.js";
import { countText, failureText } from "./format.js";
import { HelpPage, PageFooter, Sidebar, TopBar } from "./Frame.jsx";
import { MetadataDialog } from "./MetadataDialog.jsx";
import { PlayerLibraryLoader, PlayerPage } from "./PlayerPage.jsx";
import { PreferencesDialog } from "./PreferencesDialog.jsx";
import { keepUnchanged } from "./snapshot.js";
import { Toast } from "./Toast.jsx";

export const pollInterval = 3000;
export const autoSendKey = "quelby:auto";

const emptySnapshot = { tracks: [], device: null, paired: false, tools: [] };
const noDetails = {};

function readAutoSend() {
  try {
    return window.localStorage.getItem(autoSendKey) === "true";
  } catch {
    return false;
  }
}

function byPosition(a, b) {
  return a.position - b.position;
}

// The page's owner: the last snapshot, the preferences, the notices, the page
// and dialog shown, and the rule that one user operation runs at a time.
// Values that guard against overlap live in refs, read and written at once.
export function AppShell() {
  const inShell = isInShell();
  const [snapshot, setSnapshot] = useState(emptySnapshot);
  const [linkText, setLinkText] = useState("");
  const [candidates, setCandidates] = useState([]);
  const [chosen, setChosen] = useState(() => new Set());
  const [selected, setSelected] = useState(() => new Set());
  const [jobs, setJobs] = useState([]);
  const [operation, setOperation] = useState(null);
  const [successText, setSuccessText] = useState("");
  const [errorText, setErrorText] = useState("");
  const [preferences, setPreferences] = useState(null);
  const [preferencesOpen, setPreferencesOpen] = useState(false);
  const [helpShown, setHelpShown] = useState(false);
  const [page, setPage] = useState("collection");
  const [musicRefresh, setMusicRefresh] = useState(0);
  const [ejectedName, setEjectedName] = useState(null);
  const [view, setView] = useState("songs");
  const [albumFilter, setAlbumFilter] = useState(null);
  const [detailsTarget, setDetailsTarget] = useState(null);
  const [autoSend, setAutoSend] = useState(readAutoSend);

  const busy = useRef(false);
  const ejecting = useRef(false);
  const savingPreferences = useRef(false);
  const generation = useRef(0);
  const lastSentSignature = useRef("");
  const latest = useRef({});
  // Where focus was when the running operation started.
  const operationFocus = useRef(null);
  // The last snapshot reply's text, its value and the snapshot made of it.
  const lastSnapshot = useRef({ text: null, parsed: null, value: null });

  const savedDetails = snapshot.metadata ?? noDetails;
  const device = snapshot.device;
  const deviceKey = deviceKeyOf(device);
  const rows = useMemo(
    () => snapshot.tracks.map((track) => mergeDetails(track, savedDetails[libraryKey(track.id)])),
    [snapshot.tracks, savedDetails],
  );
  const albums = useMemo(() => groupAlbums(rows), [rows]);
  const music = PlayerLibraryLoader(device, musicRefresh);
  latest.current = { snapshot, music, preferences, linkText, candidates, chosen };

  // A reply that repeats the last one, while the snapshot is still the one
  // made of it, changes nothing and is not even parsed.
  const acceptSnapshot = useCallback((text) => {
    const last = lastSnapshot.current;
    const parsed = text === last.text ? last.parsed : parseReply(text);
    setSnapshot((shown) => {
      if (text === last.text && shown === last.value) return shown;
      const value = keepUnchanged(shown, parsed);
      lastSnapshot.current = { text, parsed, value };
      return value;
    });
  }, []);

  const refreshSnapshot = useCallback(async () => {
    if (!inShell) return;
    acceptSnapshot(await invokeText("snapshot", {}));
  }, [inShell, acceptSnapshot]);

  const runOperation = useCallback(async (name, work) => {
    if (busy.current) return;
    busy.current = true;
    operationFocus.current = rememberFocus();
    setOperation(name);
    setErrorText("");
    setSuccessText("");
    try {
      await work();
    } catch (failure) {
      setErrorText(failureText(failure));
    } finally {
      busy.current = false;
      setOperation(null);
    }
  }, []);

  useEffect(() => {
    if (!inShell) return undefined;
    let live = true;
    invoke("get_preferences").then(
      (reply) => {
        if (live) setPreferences(reply);
      },
      (failure) => {
        if (live) setErrorText(failureText(failure));
      },
    );
    return () => {
      live = false;
    };
  }, [inShell]);

  useEffect(() => {
    if (!inShell) return undefined;
    let live = true;
    let unanswered = false;
    const poll = () => {
      if (unanswered || ejecting.current || savingPreferences.current) return;
      const noted = generation.current;
      unanswered = true;
      invokeText("snapshot", {})
        .then(
          (text) => {
            if (!live || generation.current !== noted) return;
            try {
              acceptSnapshot(text);
            } catch (failure) {
              setErrorText(failureText(failure));
            }
          },
          (failure) => {
            if (live && generation.current === noted) setErrorText(failureText(failure));
          },
        )
        .finally(() => {
          unanswered = false;
        });
    };
    poll();
    const timer = setInterval(poll, pollInterval);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [inShell, acceptSnapshot]);

  const showCollection = useCallback(() => {
    setHelpShown(false);
    setPage("collection");
  }, []);

  const showPlayer = useCallback(() => {
    setHelpShown(false);
    setPage("player");
  }, []);

  const pairPlayer = () =>
    runOperation("pair", async () => {
      const folder = await chooseFolder({ title: "Choose your player's music folder" });
      if (folder === null) return;
      await invoke("pair_device", { folder });
      await refreshSnapshot();
      showPlayer();
      setSuccessText("Player remembered. Next time, just plug it in.");
    });

  const ejectPlayer = () => {
    const { snapshot: current, music: currentMusic } = latest.current;
    const target = current.device;
    if (!target || currentMusic?.status === "loading") return;
    runOperation("eject", async () => {
      ejecting.current = true;
      generation.current += 1;
      try {
        await invoke("eject_device", { deviceId: target.id });
        setSnapshot((shown) => ({ ...shown, device: null }));
        setDetailsTarget(null);
        setEjectedName(target.name.trim() || "Your music player");
        setSuccessText("Player ejected. Safe to unplug. We’ll recognize it when you reconnect.");
      } catch (failure) {
        try {
          await refreshSnapshot();
        } catch {
          // The eject's own failure is the one to show.
        }
        throw failure;
      } finally {
        generation.current += 1;
        ejecting.current = false;
      }
    });
  };

  const inspectLink = (event) => {
    event.preventDefault();
    const inLibrary = new Set(latest.current.snapshot.tracks.map((track) => track.id));
    const url = latest.current.linkText.trim();
    runOperation("inspect", async () => {
      const list = await invoke("inspect_url", { url });
      const unique = new Map();
      for (const candidate of list) unique.set(candidate.id, candidate);
      const kept = [...unique.values()];
      setCandidates(kept);
      setChosen(new Set(kept.filter((candidate) => !inLibrary.has(candidate.id)).map((candidate) => candidate.id)));
    });
  };

  const startDownloads = (given) => {
    const handed =
      given ?? latest.current.candidates.filter((candidate) => latest.current.chosen.has(candidate.id));
    runOperation("download", async () => {
      const mark = (index, changes) =>
        setJobs((queue) => queue.map((job, at) => (at === index ? { ...job, ...changes } : job)));
      setJobs(
        handed.map((job) => {
          const queued = { ...job, status: "waiting" };
          delete queued.error;
          return queued;
        }),
      );
      setCandidates([]);
      setLinkText("");
      let failures = 0;
      for (const [index, job] of handed.entries()) {
        mark(index, { status: "downloading" });
        try {
          const track = await invoke("download_track", { candidate: job });
          setSnapshot((shown) => ({
            ...shown,
            tracks: [...shown.tracks.filter((other) => other.id !== track.id), track].sort(byPosition),
          }));
          mark(index, { status: "done" });
        } catch (failure) {
          failures += 1;
          mark(index, { status: "failed", error: failureText(failure) });
        }
      }
      let text = `${countText(handed.length - failures, "track", "tracks")} added to your library.`;
      if (failures > 0) text += ` ${failures} couldn't be downloaded. Use Retry failed to try those tracks again.`;
      setSuccessText(text);
    });
  };

  const sendTracks = useCallback(
    (ids) =>
      runOperation("transfer", async () => {
        const reply = await invoke("transfer_tracks", { ids });
        await refreshSnapshot();
        setMusicRefresh((count) => count + 1);
        let text = `${countText(reply.copied, "track", "tracks")} copied to your player`;
        if (reply.skipped !== 0) text += ` · ${reply.skipped} already there`;
        setSuccessText(`${text}. Use Eject player before unplugging.`);
      }),
    [refreshSnapshot, runOperation],
  );

  const savePreferences = async (edited, moveMusic) => {
    if (busy.current) throw "Wait for the current operation to finish.";
    busy.current = true;
    savingPreferences.current = true;
    generation.current += 1;
    setOperation("preferences");
    setErrorText("");
    setSuccessText("");
    try {
      const reply = await invoke("save_preferences", { preferences: edited, moveMusic });
      const before = latest.current.preferences;
      setPreferences(reply.preferences);
      if (!before || before.library_folder !== reply.preferences.library_folder) {
        setSelected(new Set());
        setAlbumFilter(null);
        setDetailsTarget(null);
        setSnapshot((shown) => ({ ...shown, tracks: [] }));
      }
      try {
        await refreshSnapshot();
      } catch (failure) {
        setErrorText(failureText(failure));
      }
      setSuccessText(typeof reply.warning === "string" && reply.warning !== "" ? reply.warning : "Preferences saved.");
    } finally {
      generation.current += 1;
      savingPreferences.current = false;
      busy.current = false;
      setOperation(null);
    }
  };

  const switchAutoSend = (on) => {
    setAutoSend(on);
    try {
      window.localStorage.setItem(autoSendKey, on ? "true" : "false");
    } catch {
      // Without web storage the choice lasts for this page only.
    }
    lastSentSignature.current = "";
  };

  // An operation disables the control it was started from, and may take it
  // away (an eject takes the eject button, a pairing shows the player page).
  // When it ends and the web view has dropped focus meanwhile, focus goes
  // back to that control or to the nearest one still shown.
  useEffect(() => {
    if (operation !== null || operationFocus.current === null) return;
    const remembered = operationFocus.current;
    operationFocus.current = null;
    if (focusLost()) returnFocus(remembered);
  }, [operation]);

  // Reconnection after an eject.
  const deviceId = device ? device.id : null;
  const deviceFolder = device ? device.folder : null;
  useEffect(() => {
    if (deviceId !== null && ejectedName !== null) {
      setEjectedName(null);
      setSuccessText("Player reconnected.");
    }
  }, [deviceId, deviceFolder, ejectedName]);

  // A player song's dialog belongs to the player it was opened for.
  useEffect(() => {
    setDetailsTarget((target) =>
      target && target.deviceKey !== undefined && target.deviceKey !== deviceKey ? null : target,
    );
    // The key is made of the id and the folder.
  }, [deviceId, deviceFolder]);

  // Automatic sending: once per player connection and collection.
  const trackIds = useMemo(() => snapshot.tracks.map((track) => track.id).join(","), [snapshot.tracks]);
  useEffect(() => {
    if (deviceFolder === null) {
      lastSentSignature.current = "";
      return;
    }
    if (!autoSend || !inShell || operation !== null || busy.current || trackIds === "") return;
    const signature = `${deviceFolder}:${trackIds}`;
    if (signature === lastSentSignature.current) return;
    lastSentSignature.current = signature;
    sendTracks(trackIds.split(","));
  }, [autoSend, operation, deviceFolder, trackIds, inShell, sendTracks]);

  const editPlayerDetails = useCallback((key, song) => setDetailsTarget({ key, song, deviceKey }), [deviceKey]);
  const openDetails = useCallback((track) => setDetailsTarget({ key: libraryKey(track.id), song: track }), []);

  const dismissError = (text) => setErrorText((shown) => (shown === text ? "" : shown));
  const dismissSuccess = (text) => setSuccessText((shown) => (shown === text ? "" : shown));
  const autoDismiss = preferences ? preferences.auto_dismiss : true;
  const disabled = !inShell || operation !== null;

  let content;
  if (helpShown) {
    content = <HelpPage showCollection={showCollection} />;
  } else if (page === "player") {
    content = (
      <PlayerPage
        key={deviceKey}
        device={device}
        paired={snapshot.paired}
        music={music}
        refresh={() => setMusicRefresh((count) => count + 1)}
        setup={pairPlayer}
        eject={ejectPlayer}
        ejecting={operation === "eject"}
        ejectedName={ejectedName}
        disabled={disabled}
        showCollection={showCollection}
        catalog={savedDetails}
        editDetails={editPlayerDetails}
      />
    );
  } else {
    content = (
      <CollectionPage
        inShell={inShell}
        operation={operation}
        tracks={snapshot.tracks}
        rows={rows}
        albums={albums}
        device={device}
        paired={snapshot.paired}
        music={music}
        ejectedName={ejectedName}
        tools={snapshot.tools}
        preferences={preferences}
        linkText={linkText}
        setLinkText={setLinkText}
        inspectLink={inspectLink}
        candidates={candidates}
        chosen={chosen}
        setChosen={setChosen}
        closeCandidates={() => setCandidates([])}
        startDownloads={startDownloads}
        jobs={jobs}
        dismissJobs={() => setJobs([])}
        selected={selected}
        setSelected={setSelected}
        view={view}
        setView={setView}
        albumFilter={albumFilter}
        setAlbumFilter={setAlbumFilter}
        sendTracks={sendTracks}
        autoSend={autoSend}
        switchAutoSend={switchAutoSend}
        pairPlayer={pairPlayer}
        ejectPlayer={ejectPlayer}
        browsePlayer={showPlayer}
        openDetails={openDetails}
      />
    );
  }

  return (
    <div className="app-shell">
      <Sidebar
        trackCount={snapshot.tracks.length}
        connected={device !== null}
        inShell={inShell}
        operation={operation}
        helpShown={helpShown}
        page={page}
        showCollection={showCollection}
        showPlayer={showPlayer}
        showHelp={() => setHelpShown(true)}
        openPreferences={() => setPreferencesOpen(true)}
      />
      <main>
        <TopBar />
        <div className="content">
          {!inShell && (
            <div className="notice">
              Browser preview · Open the desktop app to download music and connect your player.
            </div>
          )}
          {errorText !== "" && (
            <Toast key={`error:${errorText}`} kind="error" text={errorText} onDismiss={dismissError} autoDismiss={autoDismiss} />
          )}
          {successText !== "" && (
            <Toast
              key={`success:${successText}`}
              kind="success"
              text={successText}
              onDismiss={dismissSuccess}
              autoDismiss={autoDismiss}
            />
          )}
          {snapshot.tools.length > 0 && (
            <div className="notice error">
              Media tools need setting up: {snapshot.tools.join(", ")}. See the README for development setup.
            </div>
          )}
          {content}
          <PageFooter />
        </div>
      </main>
      {preferencesOpen && (
        <PreferencesDialog
          preferences={preferences}
          onLoaded={setPreferences}
          savePreferences={savePreferences}
          onClose={() => setPreferencesOpen(false)}
        />
      )}
      {detailsTarget && (
        <MetadataDialog
          key={detailsTarget.key}
          song={detailsTarget.song}
          detailsKey={detailsTarget.key}
          saved={savedDetails[detailsTarget.key]}
          onSaved={(map) => {
            setSnapshot((shown) => ({ ...shown, metadata: map }));
            setSuccessText("Song details updated in Quelby.");
          }}
          onClose={() => setDetailsTarget(null)}
        />
      )}
    </div>
  );
}
