/*
 * Writes the JSON manifest that describes a converted audio bank, and names the cue files it
 * lists. The JSON is built by appending strings: ObjectWriter emits one object's members,
 * array_text wraps a list in such objects, and audio_manifest_text assembles the top-level object.
 * write_audio_manifest_file writes that text to a temporary file and renames it over the manifest.
 */
#include "convert/audio_manifest.hpp"

#include "core/atomic_file.hpp"
#include "core/json_escape.hpp"

#include <stdexcept>

namespace kest::convert {
namespace {

// Names come from the disc: quote, backslash and every control byte are escaped so the file
// stays valid JSON; other bytes are written as they are.
std::string quoted(const std::string& text) {
    return "\"" + escape_json_string(text, JsonEscapeMode::minimal) + "\"";
}

// Appends members of one JSON object to a caller-owned string, writing a comma and newline before
// every member but the first, so no trailing comma is left. The value must already be JSON text,
// and the key is copied without escaping.
class ObjectWriter {
public:
    ObjectWriter(std::string& out, const char* indent) : out_(out), indent_(indent) {}

    void member(const char* key, const std::string& json_value) {
        if (count_++ > 0) out_ += ",\n";
        out_ += indent_;
        out_ += "\"";
        out_ += key;
        out_ += "\": ";
        out_ += json_value;
    }

private:
    std::string& out_;
    const char* indent_;
    int count_ = 0;
};

// Each element becomes an indented object filled by write_members, and only the last closing brace
// has no comma after it. An empty vector yields just the two brackets.
template <typename Element, typename WriteMembers>
std::string array_text(const std::vector<Element>& elements, WriteMembers write_members) {
    std::string out = "[\n";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        out += "    {\n";
        ObjectWriter object(out, "      ");
        write_members(object, elements[i]);
        out += i + 1 < elements.size() ? "\n    },\n" : "\n    }\n";
    }
    return out + "  ]";
}

}  // namespace

// Uppercases ASCII letters and turns every other byte except digits, underscore and hyphen into an
// underscore: bgm.01 becomes BGM_01, and each byte of a multi-byte character becomes its own
// underscore. An empty name falls back to CUE_ plus the index, so index 7 gives CUE_7.
std::string cue_file_stem(std::string name, std::uint32_t index) {
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 'a' && byte <= 'z') {
            c = static_cast<char>(byte - 'a' + 'A');
        } else if (!((byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '_' || byte == '-')) {
            c = '_';
        }
    }
    return name.empty() ? "CUE_" + std::to_string(index) : name;
}

std::string cue_file_extension(AudioCompression compression) {
    return compression == AudioCompression::opus ? ".opus" : ".flac";
}

// Adds _1, _2 and so on until the name is unused: after A.flac and A_1.flac are taken, stem A
// yields A_2.flac. Every name returned is recorded, so later calls see it.
std::string CueFileNames::claim(const std::string& stem, const std::string& extension) {
    std::string candidate = stem + extension;
    for (std::uint64_t i = 1; used_.count(candidate) != 0; ++i) {
        candidate = stem + "_" + std::to_string(i) + extension;
    }
    used_.insert(candidate);
    return candidate;
}

// The imc form adds each cue's loop frames and a failed_cues array; the other form leaves both
// out. Numbers are written unquoted, and every cue carries the same codec name.
std::string audio_manifest_text(const std::vector<ConvertedAudioCue>& cues,
                                const std::vector<FailedAudioCue>& failed_cues, AudioCompression compression,
                                AudioManifestForm form) {
    const std::string codec = quoted(std::string(audio_compression_name(compression)));
    const bool imc = form == AudioManifestForm::imc;
    std::string out = "{\n";
    ObjectWriter top(out, "  ");
    top.member("format", "\"kest-audio\"");
    top.member("version", "1");
    top.member("layout", "\"interleaved-voices\"");
    top.member("cues", array_text(cues, [&](ObjectWriter& object, const ConvertedAudioCue& cue) {
                   object.member("index", std::to_string(cue.index));
                   object.member("name", quoted(cue.name));
                   object.member("file", quoted(cue.file));
                   object.member("codec", codec);
                   object.member("sample_rate", std::to_string(cue.sample_rate));
                   object.member("channels", std::to_string(cue.channels));
                   object.member("frames", std::to_string(cue.frames));
                   if (imc) {
                       object.member("loop_start_frame", std::to_string(cue.loop_start_frame));
                       object.member("loop_end_frame", std::to_string(cue.loop_end_frame));
                   }
                   object.member("load_mode", std::to_string(cue.load_mode));
                   object.member("unknown_1", std::to_string(cue.unknown_1));
                   object.member("unknown_2", std::to_string(cue.unknown_2));
               }));
    if (imc) {
        top.member("failed_cues", array_text(failed_cues, [](ObjectWriter& object, const FailedAudioCue& failed) {
                       object.member("index", std::to_string(failed.index));
                       object.member("name", quoted(failed.name));
                       object.member("error", quoted(failed.error));
                   }));
    }
    // Member lines end without a newline, so the closing brace supplies it.
    return out + "\n}\n";
}

// A failed write or rename removes the temporary file, while a failed create throws without
// removing anything.
void write_audio_manifest_file(const std::filesystem::path& manifest, std::string_view text, AudioManifestForm form) {
    const std::filesystem::path temporary = temporary_path_for(manifest);
    // The handheld import names the manifest itself in its errors, the PS2 conversion the
    // temporary file it could not write.
    const bool imc = form == AudioManifestForm::imc;
    const auto fail = [&](const char* imc_text, const char* handheld_text) {
        return std::runtime_error(imc ? imc_text + temporary.string() : handheld_text + manifest.string());
    };
    std::error_code error;
    switch (write_file_synced(temporary, ByteSpan(text))) {
    case AtomicWriteResult::written:
        break;
    case AtomicWriteResult::create_failed:
        throw fail("Could not create audio manifest: ", "Could not create PSP audio manifest: ");
    case AtomicWriteResult::write_failed:
        std::filesystem::remove(temporary, error);
        throw fail("Could not write audio manifest: ", "Could not write PSP audio manifest: ");
    }
    // rename replaces the old manifest in one step, so there is no moment without one.
    std::filesystem::rename(temporary, manifest, error);
    // Only the imc form reports the rename's own reason.
    if (error) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        if (!imc) throw std::runtime_error("Could not write PSP audio manifest: " + manifest.string());
        throw std::runtime_error("Could not finalize audio manifest: " + manifest.string() + ": " + error.message());
    }
    sync_folder(manifest.parent_path());
}

void write_audio_manifest(const std::filesystem::path& manifest, const ImcAudioConversion& conversion,
                          AudioCompression compression) {
    write_audio_manifest_file(
        manifest, audio_manifest_text(conversion.cues, conversion.failed_cues, compression, AudioManifestForm::imc),
        AudioManifestForm::imc);
}

}  // namespace kest::convert
