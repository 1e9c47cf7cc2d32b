import { CoverArt } from "./CoverArt.jsx";
import { countText } from "./format.js";

export function AlbumGrid({ albums, onSelect }) {
  return (
    <div className="album-grid">
      {albums.map((album, index) => (
        <button type="button" className="album-card" key={album.id} onClick={() => onSelect(album.id)}>
          <span className={`album-art tone-${index % 4}`}>
            <CoverArt releaseId={album.release_id} album />
          </span>
          <strong className="album-title">{album.title}</strong>
          <span className="album-artist">{album.artist}</span>
          <small>{countText(album.tracks.length, "song", "songs")}</small>
        </button>
      ))}
    </div>
  );
}
