import { useEffect, useRef, useState } from "react";
import { X } from "lucide-react";
import { returnFocus } from "./focus.js";

const delays = { error: 8000, success: 5000 };
const fadeTime = 300;

// One notice. The parent keys it by kind and text, so a new text brings a
// fresh notice with its own timers; a pointer over it or focus inside it
// holds it, and leaving starts the whole delay again.
export function Toast({ text, kind, onDismiss, autoDismiss = true }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const [leaving, setLeaving] = useState(false);
  // Where focus was before it came into the notice; it goes back there when
  // the notice is closed.
  const cameFrom = useRef(null);
  const held = hovered || focused;

  useEffect(() => {
    if (!autoDismiss || held) {
      setLeaving(false);
      return undefined;
    }
    let removal;
    const fade = setTimeout(() => {
      setLeaving(true);
      removal = setTimeout(() => onDismiss(text), fadeTime);
    }, delays[kind]);
    return () => {
      clearTimeout(fade);
      clearTimeout(removal);
    };
    // The notice is replaced, not updated, when its text or kind changes.
  }, [autoDismiss, held]);

  return (
    <div
      className={`notice toast ${kind}${leaving ? " toast-leaving" : ""}`}
      role={kind === "error" ? "alert" : "status"}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) cameFrom.current = event.relatedTarget;
        setFocused(true);
      }}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget)) setFocused(false);
      }}
    >
      <span className="notice-text">{text}</span>
      <button
        type="button"
        className="notice-close"
        aria-label={kind === "error" ? "Dismiss error" : "Dismiss message"}
        onClick={() => {
          onDismiss(text);
          if (cameFrom.current) returnFocus({ element: cameFrom.current, around: [] });
        }}
      >
        <X size={18} aria-hidden="true" />
      </button>
    </div>
  );
}
