import { afterEach, beforeEach, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/react";
import { AppShell } from "./AppShell.jsx";
import { forgetCovers } from "./CoverArt.jsx";
import { device, installBridge, settle, snapshotOf } from "./mock-bridge.js";

// Fake timers for the poll and an empty cover cache around every test of the
// file that calls it.
export function useShellClock() {
  beforeEach(() => {
    vi.useFakeTimers();
    forgetCovers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });
}

// Renders the page over a mock bridge that answers with `handlers`, and
// waits until its start-up calls are answered.
export async function startShell(handlers) {
  const bridge = installBridge(handlers);
  render(<AppShell />);
  await settle();
  return bridge;
}

// Starts the page with a paired player connected, answering with `handlers`
// besides, and opens the player page.
export async function openPlayer(handlers) {
  const bridge = await startShell({ snapshot: snapshotOf({ device, paired: true }), ...handlers });
  fireEvent.click(screen.getByRole("button", { name: "My player" }));
  await settle();
  return bridge;
}
