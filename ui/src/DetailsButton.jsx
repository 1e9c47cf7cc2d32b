import { Search } from "lucide-react";

// The button on a song's row that opens the song details search for it.
export function DetailsButton({ title, disabled, onClick }) {
  return (
    <button
      type="button"
      className="metadata-button"
      aria-label={`Find details for ${title}`}
      title="Find song details"
      disabled={disabled}
      onClick={onClick}
    >
      <Search size={16} aria-hidden="true" />
    </button>
  );
}
