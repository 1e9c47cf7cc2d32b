import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { AppShell } from "./AppShell.jsx";
import { advance, deferred, device, installBridge, library, preferencesView, settle, snapshotOf, track } from "./mock-bridge.js";

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

const chooser = "plugin:dialog|open";

async function open(handlers) {
  const bridge = installBridge(handlers);
  render(<AppShell />);
  await settle();
  fireEvent.click(screen.getByRole("button", { name: "Preferences" }));
  await settle();
  return bridge;
}

const dialog = () => screen.getByRole("dialog", { name: "Preferences" });
const save = () => fireEvent.click(within(dialog()).getByRole("button", { name: "Save preferences" }));

describe("preferences dialog", () => {
  it("saves the edited copy without a move when the folder is unchanged", async () => {
    const bridge = await open({
      save_preferences: ({ preferences }) => ({ preferences, warning: null }),
    });
    expect(bridge.named("get_preferences")).toHaveLength(1);
    fireEvent.change(within(dialog()).getByLabelText("Download quality"), { target: { value: "320" } });
    fireEvent.click(within(dialog()).getByRole("checkbox", { name: "Automatically dismiss notifications" }));
    expect(within(dialog()).getByText("Messages stay visible until you dismiss them.")).toBeInTheDocument();
    expect(within(dialog()).queryByRole("checkbox", { name: "Move my existing music" })).toBeNull();
    expect(within(dialog()).queryByRole("button", { name: "Use default location" })).toBeNull();
    save();
    await settle();
    expect(bridge.named("save_preferences")).toEqual([
      {
        command: "save_preferences",
        args: { preferences: preferencesView({ audio_quality: 320, auto_dismiss: false }), moveMusic: false },
      },
    ]);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByText("New downloads: MP3 · 320 kbps")).toBeInTheDocument();
    await advance(60_000);
    expect(screen.getByRole("status")).toHaveTextContent("Preferences saved.");
  });

  it("moves the library to a chosen folder and starts the collection over", async () => {
    const saving = deferred();
    let folder = library;
    const bridge = await open({
      snapshot: () =>
        folder === library
          ? snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)], device, paired: true })
          : snapshotOf({ device, paired: true }),
      [chooser]: "/home/u/Music",
      save_preferences: () => saving.promise,
    });
    fireEvent.click(screen.getByRole("checkbox", { name: "Select Song aaaaaaaaaaa" }));
    fireEvent.click(within(dialog()).getByRole("button", { name: "Choose folder" }));
    await settle();
    expect(bridge.named(chooser)[0].args.options).toEqual({
      directory: true,
      multiple: false,
      title: "Choose your computer music library",
      defaultPath: library,
    });
    expect(within(dialog()).getByLabelText("Library folder")).toHaveTextContent("/home/u/Music");
    const move = within(dialog()).getByRole("checkbox", { name: "Move my existing music" });
    expect(move).toBeChecked();
    expect(within(dialog()).getByRole("button", { name: "Use default location" })).toBeInTheDocument();
    save();
    await settle();
    expect(within(dialog()).getByText("Saving preferences and moving music…")).toHaveAttribute("role", "status");
    expect(within(dialog()).getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(within(dialog()).getByRole("button", { name: "Close preferences" })).toBeDisabled();
    expect(dialog().querySelector("fieldset")).toBeDisabled();
    fireEvent(dialog(), new Event("cancel", { cancelable: true }));
    expect(screen.getByRole("dialog", { name: "Preferences" })).toBeInTheDocument();
    await advance(9000);
    expect(bridge.named("snapshot")).toHaveLength(1);
    expect(bridge.named("save_preferences")[0].args.moveMusic).toBe(true);

    folder = "/home/u/Music";
    saving.resolve({
      preferences: preferencesView({ library_folder: folder }),
      warning: "The new library is ready. Some old copies couldn't be removed and remain in the previous folder.",
    });
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("status")).toHaveTextContent(
      "The new library is ready. Some old copies couldn't be removed and remain in the previous folder.",
    );
    expect(screen.getByRole("heading", { name: "Your collection 0" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Send to player" })).toBeDisabled();
  });

  it("keeps the dialog open with the command's message when saving fails", async () => {
    await open({
      snapshot: snapshotOf(),
      get_preferences: preferencesView({ library_folder: "/home/u/Old" }),
      save_preferences: () => {
        throw "Choose an empty folder or an existing Quelby library.";
      },
    });
    fireEvent.click(within(dialog()).getByRole("button", { name: "Use default location" }));
    expect(within(dialog()).queryByRole("button", { name: "Use default location" })).toBeNull();
    fireEvent.click(within(dialog()).getByRole("checkbox", { name: "Move my existing music" }));
    expect(
      within(dialog()).getByText(
        "Existing music stays in the old folder and leaves My music. The selected folder must be empty or an existing Quelby library.",
      ),
    ).toBeInTheDocument();
    save();
    await settle();
    expect(within(dialog()).getByRole("alert")).toHaveTextContent("Choose an empty folder or an existing Quelby library.");
    expect(within(dialog()).getByLabelText("Library folder")).toHaveTextContent(library);
    expect(screen.queryByText("Choose an empty folder or an existing Quelby library.", { selector: ".toast *" })).toBeNull();
    fireEvent(dialog(), new Event("cancel", { cancelable: true }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("refuses to save while another operation runs", async () => {
    const sending = deferred();
    window.localStorage.setItem("quelby:auto", "true");
    const bridge = await open({
      snapshot: snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)] }),
      transfer_tracks: () => sending.promise,
    });
    // The player arrives while the dialog is open, and automatic sending starts.
    bridge.handlers.snapshot = snapshotOf({ tracks: [track("aaaaaaaaaaa", 1)], device, paired: true });
    await advance(3000);
    expect(bridge.named("transfer_tracks")).toHaveLength(1);
    save();
    await settle();
    expect(within(dialog()).getByRole("alert")).toHaveTextContent("Wait for the current operation to finish.");
    expect(bridge.named("save_preferences")).toHaveLength(0);
  });

  it("loads the preferences itself when the shell has none, with Try again", async () => {
    let fail = true;
    const bridge = await open({
      get_preferences: () => {
        if (fail) throw "Couldn't read preferences.json.";
        return preferencesView();
      },
    });
    expect(bridge.named("get_preferences")).toHaveLength(2);
    expect(within(dialog()).getByRole("alert")).toHaveTextContent("Couldn't read preferences.json.");
    fail = false;
    fireEvent.click(within(dialog()).getByRole("button", { name: "Try again" }));
    await settle();
    expect(within(dialog()).queryByRole("alert")).toBeNull();
    expect(within(dialog()).getByLabelText("Download quality")).toHaveValue("192");
    fireEvent.click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Preferences" }));
    await settle();
    expect(bridge.named("get_preferences")).toHaveLength(3);
  });
});
