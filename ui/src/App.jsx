import { useEffect, useState } from "react";
import { Headphones, Settings2 } from "lucide-react";
import { invoke, isInShell } from "./bridge.js";
import logoMark from "./assets/logo-mark.svg";
import wordmark from "./assets/wordmark.svg?inline";

// The first screen: who we are and what the native side says about the
// user's preferences. It proves the window, the policy and the bridge.
export function App() {
  const inShell = isInShell();
  const [preferences, setPreferences] = useState(null);
  const [errorText, setErrorText] = useState("");

  useEffect(() => {
    if (!inShell) return undefined;
    let live = true;
    invoke("get_preferences").then(
      (reply) => {
        if (live) setPreferences(reply);
      },
      (message) => {
        if (live) setErrorText(String(message));
      },
    );
    return () => {
      live = false;
    };
  }, [inShell]);

  return (
    <main className="first-screen">
      <picture className="brand">
        <source media="(max-width: 680px)" srcSet={logoMark} />
        <img src={wordmark} alt="Quelby" width="424" height="128" />
      </picture>
      <h1>Quelby</h1>
      <p className="tagline">
        <Headphones size={18} aria-hidden="true" /> A little music to go
      </p>
      {!inShell && (
        <div className="notice">
          Browser preview · Open the desktop app to download music and connect your player.
        </div>
      )}
      {errorText !== "" && (
        <div className="notice error" role="alert">
          {errorText}
        </div>
      )}
      {preferences && (
        <section className="preferences" aria-label="Preferences">
          <h2>
            <Settings2 size={18} aria-hidden="true" /> Preferences
          </h2>
          <dl>
            <dt>Audio quality</dt>
            <dd data-testid="audio-quality">{preferences.audio_quality} kbps</dd>
            <dt>Library folder</dt>
            <dd data-testid="library-folder">{preferences.library_folder}</dd>
            <dt>Dismiss notices automatically</dt>
            <dd data-testid="auto-dismiss">{preferences.auto_dismiss ? "Yes" : "No"}</dd>
          </dl>
          <pre data-testid="preferences-json">{JSON.stringify(preferences)}</pre>
        </section>
      )}
    </main>
  );
}
