import { ArrowRight, CircleHelp, Disc3, Headphones, Library, Link, Settings2, Usb } from "lucide-react";
import logoMark from "./assets/logo-mark.svg";
import wordmark from "./assets/wordmark.svg?inline";

export const versionText = "v0.1.0";

export function Sidebar({ trackCount, connected, inShell, operation, helpShown, page, showCollection, showPlayer, showHelp, openPreferences }) {
  const current = (name) => (!helpShown && page === name ? " active" : "");
  return (
    <aside className="sidebar">
      <a
        className="brand"
        href="#"
        onClick={(event) => {
          event.preventDefault();
          showCollection();
        }}
      >
        <picture>
          <source media="(max-width: 680px)" srcSet={logoMark} />
          <img src={wordmark} alt="Quelby" width="424" height="128" />
        </picture>
      </a>
      <p className="sidebar-label">YOUR LITTLE MUSIC SPACE</p>
      <nav aria-label="Main navigation">
        <button type="button" className={`nav-item${current("collection")}`} onClick={showCollection}>
          <Library size={19} aria-hidden="true" />
          <span className="nav-text">My music</span>
          <span className="count">{trackCount}</span>
        </button>
        <button type="button" className={`nav-item${current("player")}`} aria-label="My player" onClick={showPlayer}>
          <Headphones size={19} aria-hidden="true" />
          <span className="player-nav-label">
            <span className="nav-text">My player</span>
            <small>
              <span className={`nav-dot${connected ? " online" : ""}`} />
              {connected ? "Connected" : "Not connected"}
            </small>
          </span>
        </button>
        <button type="button" className={`nav-item${helpShown ? " active" : ""}`} onClick={showHelp}>
          <CircleHelp size={19} aria-hidden="true" />
          <span className="nav-text">How it works</span>
        </button>
      </nav>
      <div className="sidebar-bottom">
        <span className="mini-disc">
          <Disc3 size={30} aria-hidden="true" />
        </span>
        <p className="sidebar-slogan">
          Good songs.
          <br />
          Little adventures.
        </p>
        <p className="sidebar-note">Made for music on the move.</p>
      </div>
      <div className="version">
        <span className="version-label">
          QUELBY <span>{versionText}</span>
        </span>
        <button
          type="button"
          className="preferences-button"
          aria-label="Preferences"
          title="Preferences"
          disabled={!inShell || operation !== null}
          onClick={openPreferences}
        >
          <Settings2 size={17} aria-hidden="true" />
        </button>
      </div>
    </aside>
  );
}

export function TopBar() {
  return (
    <header className="topbar">
      <span className="topbar-tone">
        <span className="tiny-dot" />A little music to go
      </span>
      <span className="local-label">Your music. Your collection. Your player.</span>
    </header>
  );
}

export function PageFooter() {
  return (
    <footer className="page-footer">
      <Headphones size={14} aria-hidden="true" />A little less screen time. A little more music.
    </footer>
  );
}

const steps = [
  [
    "01",
    Link,
    "Find a song",
    "Paste a YouTube video or playlist link. Choose the tracks you want, then add them to your library. Playlists show up to 200 entries at a time.",
  ],
  [
    "02",
    Usb,
    "Meet your player",
    "Connect your player or SD card and set it up once. Quelby remembers it and shows the songs and albums already on it when you plug it in.",
  ],
  [
    "03",
    Headphones,
    "Take it with you",
    "Send your music to the player. Existing files are kept, and identical tracks are skipped. Choose Eject player and wait for “Safe to unplug” before disconnecting.",
  ],
];

export function HelpPage({ showCollection }) {
  return (
    <section className="help">
      <p className="eyebrow">FROM A LINK TO A LITTLE ADVENTURE</p>
      <h1>Music, ready to go.</h1>
      <p className="help-intro">Three small steps. All your favorite sounds.</p>
      <div className="steps">
        {steps.map(([number, Icon, title, text]) => (
          <article className="step" key={number}>
            <span className="step-number">{number}</span>
            <span className="step-icon">
              <Icon size={20} aria-hidden="true" />
            </span>
            <h2>{title}</h2>
            <p>{text}</p>
          </article>
        ))}
      </div>
      <button type="button" className="primary" onClick={showCollection}>
        Let's add some music
        <ArrowRight size={17} aria-hidden="true" />
      </button>
    </section>
  );
}
