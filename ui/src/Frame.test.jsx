import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { AppShell } from "./AppShell.jsx";
import { deferred, device, installBridge, settle, snapshotOf, track } from "./mock-bridge.js";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("sidebar and help", () => {
  it("navigates between the pages, with help over the page underneath", async () => {
    installBridge({ snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1), track("bbbbbbbbbbb", 2)], device, paired: true }) });
    render(<AppShell />);
    await settle();
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    const [music, player, help] = within(nav).getAllByRole("button");
    expect(music).toHaveTextContent("My music2");
    expect(player).toHaveAccessibleName("My player");
    expect(player).toHaveTextContent("Connected");
    expect(music).toHaveClass("nav-item", "active");

    fireEvent.click(player);
    fireEvent.click(help);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("Music, ready to go.");
    expect(nav.querySelectorAll(".active")).toEqual(expect.objectContaining({ length: 1 }));
    expect(help).toHaveClass("active");
    expect(screen.getAllByRole("heading", { level: 2 }).map((h) => h.textContent)).toEqual(
      expect.arrayContaining(["Find a song", "Meet your player", "Take it with you"]),
    );
    expect(screen.getByText(/when you plug it in\.$/)).toBeInTheDocument();
    fireEvent.click(player);
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My player.");
    fireEvent.click(help);
    fireEvent.click(screen.getByRole("button", { name: "Let's add some music" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
    fireEvent.click(player);
    fireEvent.click(screen.getByRole("link", { name: "Quelby" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("My music.");
    expect(screen.getByText("v0.1.0")).toBeInTheDocument();
    expect(screen.getByRole("img", { name: "Quelby" }).closest("picture").querySelector("source")).toHaveAttribute(
      "media",
      "(max-width: 680px)",
    );
  });

  it("disables the preferences button while an operation runs", async () => {
    const inspecting = deferred();
    installBridge({ inspect_url: () => inspecting.promise });
    render(<AppShell />);
    await settle();
    const preferences = screen.getByRole("button", { name: "Preferences" });
    expect(preferences).toBeEnabled();
    fireEvent.change(screen.getByRole("textbox", { name: "YouTube video or playlist URL" }), {
      target: { value: "https://youtu.be/aaaaaaaaaaa" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Find music" }));
    await settle();
    expect(screen.getByRole("button", { name: "Finding tracks…" })).toBeDisabled();
    expect(preferences).toBeDisabled();
    inspecting.resolve([]);
    await settle();
    expect(preferences).toBeEnabled();
  });
});
