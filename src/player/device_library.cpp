/*
 * Lists the audio files on the paired player together with what their tags say. A request first
 * passes the device access, the saved pairing and the search for the connected player, then a walk
 * over a stack of folders begins. Each audio file is opened through the descriptor of the folder
 * being listed, and its extension alone picks the tag reader and the tag. A file that can't be
 * read still yields a track, made from its name and size. The pairing is checked repeatedly during
 * the walk, and a failed check discards everything gathered.
 */
#include "player/device_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apefooter.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/tdebuglistener.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <numeric>
#include <utility>

#include "runtime/locks.h"
#include "storage/app_data.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/unicode.h"

namespace quelby {

namespace fs = std::filesystem;

namespace {

// Lower case and without dots, as is_audio_extension compares them. An extension added here also
// needs a branch in open_tagged_file and chosen_tag; without one its files are listed but counted
// as unreadable.
constexpr std::array<std::string_view, 12> audio_extensions = {
    "mp3", "m4a", "aac", "ogg", "wav", "aif", "ape", "wma", "flac", "opus", "aiff", "wv"};

// The tag reader reports parse trouble on standard error in some builds;
// this program prints nothing.
class SilentTagLibListener : public TagLib::DebugListener {
  public:
    void printMessage(const TagLib::String&) override {}
};

// The local statics install the listener once, even when several threads arrive together. The
// listener is static too because TagLib keeps only a pointer to it.
void silence_tag_reader() {
    static SilentTagLibListener listener;
    static const bool installed = [] {
        TagLib::setDebugListener(&listener);
        return true;
    }();
    (void)installed;
}

// Changes only the letters a to z, whatever the locale; bytes of multi-byte characters stay as
// they are.
std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::optional<std::string> tag_text(const TagLib::String& text) {
    if (text.isEmpty()) return std::nullopt;
    return lossy_utf8(text.to8Bit(true));
}

// The tag native to the file type, else the first other tag the file holds.
TagLib::Tag* chosen_tag(TagLib::File& file, std::string_view extension) {
    // The casts in this function are unchecked. They hold only because open_tagged_file built the
    // reader from the same extension, so the branches of the two functions must stay in step. One
    // tag is chosen and tags are not merged: when an ID3v2 tag lacks an artist, an ID3v1 tag in
    // the same file is not asked for it.
    if (extension == "mp3" || extension == "aac") {
        auto& mpeg = static_cast<TagLib::MPEG::File&>(file);
        if (mpeg.hasID3v2Tag()) return mpeg.ID3v2Tag();
        if (mpeg.hasID3v1Tag()) return mpeg.ID3v1Tag();
        if (mpeg.hasAPETag()) return mpeg.APETag();
        return nullptr;
    }
    if (extension == "m4a") {
        auto& mp4 = static_cast<TagLib::MP4::File&>(file);
        return mp4.hasMP4Tag() ? mp4.tag() : nullptr;
    }
    if (extension == "flac") {
        auto& flac = static_cast<TagLib::FLAC::File&>(file);
        if (flac.hasXiphComment()) return flac.xiphComment();
        if (flac.hasID3v2Tag()) return flac.ID3v2Tag();
        if (flac.hasID3v1Tag()) return flac.ID3v1Tag();
        return nullptr;
    }
    if (extension == "ogg" || extension == "opus") return file.tag();
    if (extension == "wav") {
        auto& wav = static_cast<TagLib::RIFF::WAV::File&>(file);
        if (wav.hasID3v2Tag()) return wav.ID3v2Tag();
        if (wav.hasInfoTag()) return wav.InfoTag();
        return nullptr;
    }
    if (extension == "aif" || extension == "aiff") {
        auto& aiff = static_cast<TagLib::RIFF::AIFF::File&>(file);
        return aiff.hasID3v2Tag() ? aiff.tag() : nullptr;
    }
    if (extension == "ape") {
        auto& ape = static_cast<TagLib::APE::File&>(file);
        if (ape.hasAPETag()) return ape.APETag();
        if (ape.hasID3v1Tag()) return ape.ID3v1Tag();
        return nullptr;
    }
    if (extension == "wv") {
        auto& wavpack = static_cast<TagLib::WavPack::File&>(file);
        if (wavpack.hasAPETag()) return wavpack.APETag();
        if (wavpack.hasID3v1Tag()) return wavpack.ID3v1Tag();
        return nullptr;
    }
    return nullptr;
}

// All items of a tag by their common names. This version of the reader
// doesn't dispatch `Tag::properties` to the tag's own kind.
TagLib::PropertyMap tag_items(const TagLib::Tag& tag) {
    if (const auto* id3v2 = dynamic_cast<const TagLib::ID3v2::Tag*>(&tag)) {
        return id3v2->properties();
    }
    if (const auto* xiph = dynamic_cast<const TagLib::Ogg::XiphComment*>(&tag)) {
        return xiph->properties();
    }
    if (const auto* mp4 = dynamic_cast<const TagLib::MP4::Tag*>(&tag)) return mp4->properties();
    if (const auto* ape = dynamic_cast<const TagLib::APE::Tag*>(&tag)) return ape->properties();
    if (const auto* info = dynamic_cast<const TagLib::RIFF::Info::Tag*>(&tag)) {
        return info->properties();
    }
    if (const auto* id3v1 = dynamic_cast<const TagLib::ID3v1::Tag*>(&tag)) {
        return id3v1->properties();
    }
    return tag.properties();
}

// The file type comes from the extension alone, never from the contents.
// WMA is listed on the player but not a type we read tags from.
std::unique_ptr<TagLib::File> open_tagged_file(TagLib::IOStream* stream,
                                               std::string_view extension) {
    constexpr auto style = TagLib::AudioProperties::Average;
    auto* frames = TagLib::ID3v2::FrameFactory::instance();
    if (extension == "mp3" || extension == "aac") {
        // The reader doesn't take ownership of the stream, so the caller must keep the stream
        // alive longer than the returned file. The true argument asks for the audio properties as
        // well, from which read_tags takes the duration.
        return std::make_unique<TagLib::MPEG::File>(stream, frames, true, style);
    }
    if (extension == "m4a") return std::make_unique<TagLib::MP4::File>(stream, true, style);
    if (extension == "flac") {
        return std::make_unique<TagLib::FLAC::File>(stream, frames, true, style);
    }
    if (extension == "ogg") return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, true, style);
    if (extension == "opus") return std::make_unique<TagLib::Ogg::Opus::File>(stream, true, style);
    if (extension == "wav") return std::make_unique<TagLib::RIFF::WAV::File>(stream, true, style);
    if (extension == "aif" || extension == "aiff") {
        return std::make_unique<TagLib::RIFF::AIFF::File>(stream, true, style);
    }
    if (extension == "ape") return std::make_unique<TagLib::APE::File>(stream, true, style);
    if (extension == "wv") return std::make_unique<TagLib::WavPack::File>(stream, true, style);
    // A "wma" file ends up here: read_tags then reports failure, and the track keeps its file name
    // as title.
    return nullptr;
}

// Bytes of unrecognised data skipped, at most, while looking for audio.
constexpr std::size_t max_skipped_bytes = 1024;
// Frames looked at to estimate the length of an AAC stream.
constexpr int adts_sampled_frames = 64;

// What one ADTS header says about its frame, enough to step to the next frame and to add up
// playing time.
struct AdtsFrame {
    std::uint32_t sample_rate = 0;
    // Per channel, 1024 for each data block in the frame.
    std::uint32_t samples = 0;
    std::uint32_t length = 0;  // header included
};

// An ADTS frame header at the start of `bytes`, if there is one.
std::optional<AdtsFrame> adts_frame(const unsigned char* bytes) {
    // Indexed by the four-bit rate field of the header. The caller must supply at least seven
    // bytes, since all of the first seven are read.
    constexpr std::array<std::uint32_t, 13> rates = {
        96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
    // Twelve sync bits, then the layer, which is always zero.
    if (bytes[0] != 0xFF || (bytes[1] & 0xF6) != 0xF0) return std::nullopt;
    const unsigned rate_index = (bytes[2] >> 2) & 0x0F;
    // The field can hold 0 to 15, but only 0 to 12 name a rate in the table.
    if (rate_index >= rates.size()) return std::nullopt;
    // The length is 13 bits spread over three bytes: two bits, eight bits, then three. For 0x80,
    // 0x2E, 0x7F that is 0 + 368 + 3 = 371 bytes.
    const std::uint32_t length = ((bytes[3] & 0x03u) << 11) | (bytes[4] << 3) | (bytes[5] >> 5);
    // The length includes the header of seven bytes or more, so a smaller value is a chance match.
    // Refusing it also guarantees that the walk over frames moves forward.
    if (length < 7) return std::nullopt;
    // The low two bits of the last byte hold the number of data blocks less one: 0 means 1024
    // samples, 3 means 4096.
    return AdtsFrame{rates[rate_index], 1024u * ((bytes[6] & 0x03u) + 1), length};
}

// The playing time of a raw AAC (ADTS) stream, which the MPEG reader doesn't
// measure: the stream's bytes over the average length of its first frames.
// Nothing when no frame follows the tag within the bytes we may skip.
std::optional<double> adts_duration(const OpenFile& file, TagLib::MPEG::File& mpeg) {
    const std::uint64_t size = file.size();
    // pread leaves the offset alone that the tag reader shares through its copy.
    auto read_at = [&](std::uint64_t offset, unsigned char* into, std::size_t count) {
        // A short read counts as a failure, so a header cut off by the end of the file is not
        // parsed from leftover bytes.
        return pread(file.fd(), into, count, static_cast<off_t>(offset)) ==
               static_cast<ssize_t>(count);
    };

    std::uint64_t start = 0;
    unsigned char id3[10];
    if (read_at(0, id3, sizeof id3) && std::memcmp(id3, "ID3", 3) == 0) {
        // The tag size has seven bits in each byte and leaves out the ten-byte tag header. Size
        // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio is looked for from offset 267, or
        // 277 with a footer.
        start = 10 + ((id3[6] & 0x7Fu) << 21 | (id3[7] & 0x7Fu) << 14 | (id3[8] & 0x7Fu) << 7 |
                      (id3[9] & 0x7Fu));
        if (id3[5] & 0x10) start += 10;  // a footer follows the tag
    }
    std::uint64_t end = size;
    // Tags at the end of the file are not audio and would lengthen the estimate. An APE tag larger
    // than what is left sets the end to 0 instead of wrapping round, and the search below then
    // finds nothing.
    if (mpeg.hasID3v1Tag() && end >= 128) end -= 128;
    if (mpeg.hasAPETag()) {
        const std::uint64_t ape = mpeg.APETag()->footer()->completeTagSize();
        end = end >= ape ? end - ape : 0;
    }

    std::optional<double> duration;
    // The seven extra bytes let a complete header be tested at the last permitted offset, 1024.
    std::vector<unsigned char> window(max_skipped_bytes + 7);
    // The comparison comes before the subtraction because both values are unsigned: a tag that
    // claims to reach past the end gives an empty window, not a huge one.
    const std::size_t window_size =
        start < end ? static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), end - start))
                    : 0;
    if (window_size >= 7 && read_at(start, window.data(), window_size)) {
        std::optional<std::uint64_t> first;
        for (std::size_t skip = 0; skip + 7 <= window_size; ++skip) {
            if (adts_frame(window.data() + skip)) {
                first = start + skip;
                break;
            }
        }
        if (first) {
            std::uint64_t offset = *first;
            std::uint64_t frame_bytes = 0;
            std::uint64_t samples = 0;
            std::uint32_t rate = 0;
            unsigned char header[7];
            // A bad header, a change of sample rate or the end of the audio stops the sampling,
            // and the frames added so far still count. The rate is 0 only before the first frame,
            // so it can be divided by once frame_bytes is above 0.
            for (int n = 0; n < adts_sampled_frames && offset + 7 <= end; ++n) {
                if (!read_at(offset, header, sizeof header)) break;
                const auto frame = adts_frame(header);
                if (!frame || (rate != 0 && frame->sample_rate != rate)) break;
                rate = frame->sample_rate;
                frame_bytes += frame->length;
                samples += frame->samples;
                offset += frame->length;
            }
            if (frame_bytes > 0) {
                const double stream_bytes = static_cast<double>(end - *first);
                // For example, 64 frames of 400 bytes make 25,600 bytes and 65,536 samples. At
                // 44,100 Hz, a stream of 1,000,000 bytes then lasts 39.06 * 1.486, about 58
                // seconds.
                duration = stream_bytes / static_cast<double>(frame_bytes) *
                           static_cast<double>(samples) / rate;
            }
        }
    }
    return duration;
}

// The tag reader's stream over a copy of the checked descriptor; the stream
// closes its copy. Read-only: the reader would otherwise try to write.
std::unique_ptr<TagLib::FileStream> tag_stream(const OpenFile& file) {
    const int copy = fcntl(file.fd(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return nullptr;
    auto stream = std::make_unique<TagLib::FileStream>(copy, true);
    // A stream that didn't open has no file through which to close the copy, so it is closed here.
    if (!stream->isOpen()) {
        close(copy);
        return nullptr;
    }
    return stream;
}

// Takes what the tags say into `track`; false when the file can't be read.
bool read_tags(const OpenFile& file, std::string_view extension, DeviceTrack& track) {
    silence_tag_reader();
    const auto stream = tag_stream(file);
    if (!stream) return false;
    // Declared after the stream and so destroyed before it, as the reader still points at the
    // stream.
    auto tagged = open_tagged_file(stream.get(), extension);
    if (!tagged || !tagged->isValid()) return false;
    if (extension == "aac") {
        // Raw AAC: the MPEG reader finds its tags but not its audio.
        auto duration = adts_duration(file, static_cast<TagLib::MPEG::File&>(*tagged));
        // No frame was found, so this isn't taken for an AAC stream, whatever its tags say.
        if (!duration) return false;
        if (*duration > 0) track.duration = duration;
    } else {
        // The MPEG reader accepts a file in which it finds no audio at all.
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(tagged.get())) {
            if (mpeg->firstFrameOffset() < 0) return false;
        }
        if (const auto* properties = tagged->audioProperties()) {
            const double seconds = properties->lengthInMilliseconds() / 1000.0;
            // A length of zero is left unset, so it reads as unknown and not as a track of no
            // length.
            if (seconds > 0) track.duration = seconds;
        }
    }
    TagLib::Tag* tag = chosen_tag(*tagged, extension);
    // A file without tags is still readable and keeps the title made from its name.
    if (tag == nullptr) return true;
    // The title is replaced only by text that isn't blank, while a blank artist or album becomes
    // absent.
    if (auto title = trimmed_tag_text(tag_text(tag->title()))) track.title = std::move(*title);
    track.artist = trimmed_tag_text(tag_text(tag->artist()));
    track.album = trimmed_tag_text(tag_text(tag->album()));
    const TagLib::PropertyMap items = tag_items(*tag);
    const auto album_artist = items.find("ALBUMARTIST");
    // Only the first value is used when the tag lists several album artists.
    if (album_artist != items.end() && !album_artist->second.isEmpty()) {
        track.album_artist = lossy_utf8(album_artist->second.front().to8Bit(true));
    }
    return true;
}

// Owns the listing of one folder. A failed open leaves get() null, which the caller must test
// before reading entries.
class Directory {
  public:
    // A link at the folder's own name is not followed: a subfolder swapped
    // for a link since the walk looked at it is not read.
    explicit Directory(const fs::path& folder) {
        const int fd =
            open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        dir_ = fdopendir(fd);
        // fdopendir takes over the descriptor only when it succeeds; after a failure it is still
        // ours to close.
        if (dir_ == nullptr) close(fd);
    }
    ~Directory() {
        if (dir_ != nullptr) closedir(dir_);
    }
    // A copy would close the same listing twice.
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

  private:
    DIR* dir_ = nullptr;
};

struct PendingFolder {
    fs::path folder;
    std::string relative;  // raw bytes, "/" between components; empty for the music folder
    // 0 for the music folder itself; a subfolder has its parent's depth plus one.
    std::uint32_t depth = 0;
};

}  // namespace

bool is_audio_extension(std::string_view extension) {
    const std::string lower = unicode_lower(lossy_utf8(extension));
    return std::find(audio_extensions.begin(), audio_extensions.end(), lower) !=
           audio_extensions.end();
}

// Absent, empty and blank text all come out as absent, so callers have one case to handle.
std::optional<std::string> trimmed_tag_text(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string trimmed(trim_white_space(*text));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

// Equal titles fall back to the id, which makes the order independent of how the folders were
// listed. scan_player_music applies the same rule to its prepared keys, so a change here belongs
// there too.
bool compare_device_tracks(const DeviceTrack& a, const DeviceTrack& b) {
    const std::string a_title = unicode_lower(a.title);
    const std::string b_title = unicode_lower(b.title);
    if (a_title != b_title) return a_title < b_title;
    return a.id < b.id;
}

ReadTrack read_device_track(int folder_fd, const std::string& name, std::string id,
                            std::uint64_t bytes) {
    // Lower case because the tag functions compare the extension exactly: "Song.MP3" must reach
    // the "mp3" branches.
    const std::string extension = unicode_lower(lossy_utf8(file_extension(name)));
    ReadTrack read;
    // Filled in before the file is opened, so that a failure below still leaves a track that can
    // be shown.
    read.track.id = std::move(id);
    read.track.title = lossy_utf8(file_stem(name));
    read.track.format = ascii_upper(extension);
    read.track.bytes = bytes;
    // Opened by name in the folder being read, never through a link, and
    // judged on the descriptor: a file swapped for a FIFO or a link since the
    // listing is unreadable, not waited on.
    auto file = open_regular_file_at(folder_fd, name.c_str(), Links::refuse);
    read.unreadable = !file || !read_tags(*file, extension, read.track);
    return read;
}

// Makes two tests: the volume at the mount must still match the pairing, and the paired folder
// must still resolve to the path the scan started from. The second catches a folder that now leads
// elsewhere on a matching volume.
Status check_player_still_paired(const ScanContext& context) {
    if (!volume_matches_pairing(context.player.mount, context.pairing)) {
        return fail(std::string(player_changed_while_reading_text));
    }
    auto music = resolve_music_folder(context.player.mount, context.pairing.folder);
    if (!music) return fail(music.error());
    if (!same_path(*music, context.music_folder)) {
        return fail(std::string(player_changed_while_reading_text));
    }
    return {};
}

Result<DeviceLibrary> scan_player_music(const fs::path& music_folder, const ScanContext& context) {
    DeviceLibrary library;
    // Counts entries over the whole scan, not for each folder, so many small folders reach the
    // limit just as one large folder does.
    std::uint64_t looked_at = 0;
    std::vector<PendingFolder> stack;
    stack.push_back(PendingFolder{music_folder, {}, 0});

    while (!stack.empty()) {
        // Moved out as a value, not kept as a reference: the pushes below can reallocate the stack
        // while this folder is still in use.
        const PendingFolder current = std::move(stack.back());
        stack.pop_back();
        if (auto still = check_player_still_paired(context); !still) return fail(still.error());

        const Directory listing(current.folder);
        if (listing.get() == nullptr) {
            // Without the music folder there is nothing to show, so that is an error. A subfolder
            // that can't be opened only marks the result incomplete.
            if (current.depth == 0) {
                return fail("Couldn't read music on your player. Reconnect it and try again.");
            }
            library.incomplete = true;
            continue;
        }
        bool limit_reached = false;
        for (;;) {
            // readdir returns null both at the end and on failure, and only errno tells them
            // apart. It must be cleared before each call, or an older error would pass for a
            // failed listing.
            errno = 0;
            const dirent* entry = readdir(listing.get());
            // A failed listing goes on to the counting below as if it were an entry. Until the
            // listing_failed branch has left the loop, entry may therefore be null.
            const bool listing_failed = entry == nullptr && errno != 0;
            if (entry == nullptr && !listing_failed) break;
            if (entry != nullptr) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
            }

            // The entry that reaches the limit is still handled; the next one stops the scan.
            if (++looked_at > max_scanned_entries) {
                limit_reached = true;
                break;
            }
            if (context.on_entry) context.on_entry(looked_at);
            if (looked_at % recheck_every_entries == 0) {
                if (auto still = check_player_still_paired(context); !still) {
                    return fail(still.error());
                }
            }
            if (listing_failed) {
                // A listing that failed once doesn't reliably go on.
                library.incomplete = true;
                break;
            }

            const std::string name = entry->d_name;
            struct stat info {};
            // Links are not followed, so a link is neither a folder nor a regular file here and is
            // passed over. This also keeps a link to a parent folder from sending the walk in
            // circles.
            if (fstatat(dirfd(listing.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
                library.incomplete = true;
                continue;
            }
            const std::string relative =
                current.relative.empty() ? name : current.relative + "/" + name;
            if (S_ISDIR(info.st_mode)) {
                // Hidden folders are left out by rule, so they don't mark the library incomplete.
                if (lossy_utf8(name).starts_with('.')) continue;
                // A folder at the maximum depth is still read for its files; only its subfolders
                // are left out.
                if (current.depth >= max_scan_depth) {
                    library.incomplete = true;
                    continue;
                }
                stack.push_back(PendingFolder{current.folder / name, relative, current.depth + 1});
            } else if (S_ISREG(info.st_mode)) {
                if (!is_audio_extension(file_extension(name))) continue;
                // The id can differ from the name on disk, because invalid UTF-8 is replaced and
                // backslashes become slashes. The file is therefore opened by its raw name and not
                // by its id.
                std::string id = lossy_utf8(relative);
                std::replace(id.begin(), id.end(), '\\', '/');
                ReadTrack read = read_device_track(dirfd(listing.get()), name, std::move(id),
                                                   static_cast<std::uint64_t>(info.st_size));
                // Counted, yet still added to the tracks, so the count is a part of the list and
                // not an addition to it.
                if (read.unreadable) ++library.unreadable;
                library.tracks.push_back(std::move(read.track));
            }
        }
        if (limit_reached) {
            library.incomplete = true;
            // Emptying the stack ends the outer loop. The tracks found so far still go through the
            // last check and the sort.
            stack.clear();
        }
    }

    // Covers the time since the last periodic check, so a player swapped near the end doesn't pass
    // for the paired one.
    if (auto still = check_player_still_paired(context); !still) return fail(still.error());

    // The lower-cased titles are worked out once, not at every comparison.
    std::vector<std::string> keys;
    keys.reserve(library.tracks.size());
    for (const DeviceTrack& track : library.tracks) keys.push_back(unicode_lower(track.title));
    // Positions are sorted in place of the tracks, so keys[i] keeps belonging to tracks[i]
    // throughout. Keys "b", "a", "c" give the order 1, 0, 2.
    std::vector<std::size_t> order(library.tracks.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return library.tracks[a].id < library.tracks[b].id;
    });
    std::vector<DeviceTrack> sorted;
    sorted.reserve(order.size());
    // Each position occurs once in the order, so no track is moved from twice.
    for (std::size_t index : order) sorted.push_back(std::move(library.tracks[index]));
    library.tracks = std::move(sorted);
    return library;
}

Result<DeviceLibrary> load_player_music(const Pairing& pairing) {
    auto player = find_paired_player(pairing);
    if (!player) return fail(player.error());
    // The search itself worked but found no paired player, unlike the error passed on above.
    if (!*player) return fail("Connect your player to browse its music.");
    // The real path, not the device's folder text: that is lossy and names
    // nothing when the mount point isn't valid UTF-8.
    auto music_folder = resolve_music_folder((*player)->mount, pairing.folder);
    if (!music_folder) return fail(music_folder.error());
    const ScanContext context{**player, pairing, *music_folder};
    return scan_player_music(*music_folder, context);
}

Result<DeviceLibrary> device_library_task(const AppHandle& app, std::string device_id) {
    // Kept in a local until the task returns, so that what read() grants lasts through the whole
    // scan and not just this check.
    auto device = app.get<DeviceAccess>().read();
    if (!device) return fail(device.error());
    auto app_data = app_data_dir(app);
    if (!app_data) return fail(app_data.error());
    auto pairing = load_saved_pairing(*app_data);
    if (!pairing) return fail(pairing.error());
    if (!*pairing) return fail("Set up your player first.");
    // A request made for an earlier pairing is refused, so one player's music isn't shown under
    // another's id.
    if (device_id != (*pairing)->id) {
        return fail("The selected player changed. Refresh its music library.");
    }
    return load_player_music(**pairing);
}

Result<json::Json> device_library_reply(const DeviceLibrary& library) {
    // Absent text is written as null, so the key is present in every track.
    auto text = [](const std::optional<std::string>& value) {
        return value ? json::Json(*value) : json::Json(nullptr);
    };
    json::Json tracks = json::Json::array();
    for (const DeviceTrack& track : library.tracks) {
        json::Json item = json::Json::object();
        item["id"] = track.id;
        item["title"] = track.title;
        item["artist"] = text(track.artist);
        item["album"] = text(track.album);
        item["album_artist"] = text(track.album_artist);
        item["duration"] = json::optional_number(track.duration);
        item["bytes"] = track.bytes;
        item["format"] = track.format;
        tracks.push_back(std::move(item));
    }
    json::Json out = json::Json::object();
    out["tracks"] = std::move(tracks);
    out["unreadable"] = library.unreadable;
    out["incomplete"] = library.incomplete;
    return out;
}

}  // namespace quelby
