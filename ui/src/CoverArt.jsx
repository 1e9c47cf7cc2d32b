import { useEffect, useState } from "react";
import { Disc3, Music2 } from "lucide-react";
import { invoke } from "./bridge.js";

// Covers for the page's lifetime: a release id maps to the pending or settled
// answer. A failed fetch leaves the cache so that a later showing asks again;
// "no cover" stays.
const covers = new Map();

function coverFor(releaseId) {
  let entry = covers.get(releaseId);
  if (entry === undefined) {
    entry = invoke("cover_art", { releaseId }).then(
      (answer) => (typeof answer === "string" ? answer : null),
      () => {
        covers.delete(releaseId);
        return null;
      },
    );
    covers.set(releaseId, entry);
  }
  return entry;
}

/** Empties the cover cache; the page itself never does. */
export function forgetCovers() {
  covers.clear();
}

export function CoverArt({ releaseId, album = false }) {
  const [shown, setShown] = useState({ releaseId: null, address: null });
  const [broken, setBroken] = useState(null);

  useEffect(() => {
    if (!releaseId) return undefined;
    let live = true;
    coverFor(releaseId).then((address) => {
      if (live) setShown({ releaseId, address });
    });
    return () => {
      live = false;
    };
  }, [releaseId]);

  const address = releaseId && shown.releaseId === releaseId ? shown.address : null;
  if (address && broken !== address) {
    return (
      <img className="cover-image" src={address} alt="Album cover" loading="lazy" onError={() => setBroken(address)} />
    );
  }
  return album ? <Disc3 size={54} aria-hidden="true" /> : <Music2 size={18} aria-hidden="true" />;
}
