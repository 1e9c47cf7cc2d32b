import { Disc3, Music2 } from "lucide-react";

// The Songs / Albums switch above a list of music. Choosing Albums also
// clears an album filter, so the grid shows every album again.
export function ViewSwitch({ label, view, setView, setAlbumFilter }) {
  return (
    <div className="view-switch" role="group" aria-label={label}>
      <button type="button" aria-pressed={view === "songs"} onClick={() => setView("songs")}>
        <Music2 size={15} aria-hidden="true" />
        Songs
      </button>
      <button
        type="button"
        aria-pressed={view === "albums"}
        onClick={() => {
          setView("albums");
          setAlbumFilter(null);
        }}
      >
        <Disc3 size={15} aria-hidden="true" />
        Albums
      </button>
    </div>
  );
}
