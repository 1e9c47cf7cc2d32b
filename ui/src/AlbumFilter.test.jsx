import { describe, expect, it } from "vitest";
import { fireEvent, screen } from "@testing-library/react";
import { advance, device, playerSong, snapshotOf } from "./mock-bridge.js";
import { openPlayer, useShellClock } from "./test-shell.jsx";

useShellClock();

const song = (id, title, album) => playerSong(id, title, "Ann", album);

describe("an album filter whose album is gone", () => {
  it("counts as no filter on the player page", async () => {
    const bridge = await openPlayer({
      device_library: {
        tracks: [song("a.mp3", "Zeta", "Blue"), song("b.mp3", "Mid", "Red")],
        unreadable: 0,
        incomplete: false,
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Albums" }));
    fireEvent.click([...document.querySelectorAll(".album-card")].find((card) => card.textContent.startsWith("Blue")));
    expect(screen.getByText("1 song found")).toBeInTheDocument();

    // Saved details move the album's only song to another album.
    const key = `player:${JSON.stringify([device.id, "a.mp3"])}`;
    bridge.handlers.snapshot = snapshotOf({
      device,
      paired: true,
      metadata: {
        [key]: {
          title: "Zeta",
          artist: "Ann",
          album: "Green",
          album_artist: null,
          year: null,
          recording_id: "0f0f0f0f-0000-4000-8000-000000000001",
          release_id: null,
        },
      },
    });
    await advance(3000);
    expect(screen.getByText("2 songs in your pocket")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Clear album filter/ })).toBeNull();
    expect([...document.querySelectorAll(".device-song strong")].map((e) => e.textContent)).toEqual(["Mid", "Zeta"]);
  });
});
