import { useCallback, useEffect, useRef } from "react";

// Keyboard focus that stays with the user. A control that opens a dialog,
// starts a search or removes itself would otherwise leave focus on the page
// body, and the next Tab would start again at the top of the window.

const focusableSelector = 'button, input, select, textarea, a[href], [tabindex]:not([tabindex="-1"])';

/** True when `element` can take focus right now. */
export function canFocus(element) {
  // While a modal dialog is open, nothing outside it can take focus.
  const modal = document.querySelector("dialog[open]");
  return (
    element instanceof HTMLElement &&
    (modal === null || modal.contains(element)) &&
    element.isConnected &&
    !element.matches(":disabled") &&
    element.closest("[hidden], [inert]") === null &&
    // A notice keeps itself while focus is inside it; it is never where focus lands.
    element.closest(".toast") === null
  );
}

/** True when no control holds focus: it fell back to the page itself. */
export function focusLost() {
  const active = document.activeElement;
  return active === null || active === document.body || active === document.documentElement;
}

function tryFocus(element) {
  if (!canFocus(element)) return false;
  element.focus();
  return document.activeElement === element;
}

function firstFocusableIn(container) {
  for (const candidate of container.querySelectorAll(focusableSelector)) {
    if (tryFocus(candidate)) return true;
  }
  return false;
}

/**
 * Notes where focus is now: the focused control and the elements around it,
 * nearest first, so that focus can come back near it when it is gone.
 */
export function rememberFocus() {
  const element = focusLost() ? null : document.activeElement;
  const around = [];
  for (let parent = element?.parentElement; parent && parent !== document.body; parent = parent.parentElement) {
    around.push(parent);
  }
  return { element, around };
}

/**
 * Puts focus back on the remembered control; when that is gone or disabled,
 * on the first of `fallbacks` (elements, refs or selectors) that can take it; and
 * else on the first control inside the nearest surrounding element that is
 * still shown. True when focus landed somewhere.
 */
export function returnFocus(remembered, fallbacks = []) {
  if (remembered?.element && tryFocus(remembered.element)) return true;
  for (const fallback of fallbacks) {
    const element =
      typeof fallback === "string"
        ? document.querySelector(fallback)
        : fallback !== null && typeof fallback === "object" && "current" in fallback
          ? fallback.current
          : fallback;
    if (element && tryFocus(element)) return true;
  }
  for (const container of remembered?.around ?? []) {
    if (container.isConnected && firstFocusableIn(container)) return true;
  }
  return false;
}

/**
 * For a dialog: notes the control that had focus when the dialog opened and
 * gives focus back to it (or to the first usable of `fallbacks`, or near it)
 * once the dialog is gone.
 */
export function useFocusReturnOnClose(dialog, fallbacks = []) {
  const opener = useRef(undefined);
  if (opener.current === undefined) opener.current = rememberFocus();
  const latestFallbacks = useRef(fallbacks);
  latestFallbacks.current = fallbacks;
  useEffect(() => {
    const element = dialog.current;
    return () => {
      // Still in the document: only a remount, the dialog stays.
      if (element?.isConnected) return;
      if (focusLost()) returnFocus(opener.current, latestFallbacks.current);
    };
  }, []);
}

/**
 * For work that disables the controls it starts from (a search, a save, a
 * folder chooser): call the returned function as the work starts, and focus
 * comes back to where it was once `busy` is null again, if the web view
 * dropped it meanwhile.
 */
export function useFocusThroughWork(busy, fallbacks = []) {
  const kept = useRef(null);
  const latestFallbacks = useRef(fallbacks);
  latestFallbacks.current = fallbacks;
  useEffect(() => {
    if (busy !== null || kept.current === null) return;
    const remembered = kept.current;
    kept.current = null;
    if (focusLost() || !canFocus(document.activeElement)) returnFocus(remembered, latestFallbacks.current);
  }, [busy]);
  return useCallback(() => {
    kept.current = rememberFocus();
  }, []);
}
