// Package file access and the SHA-256 check through Windows CNG.
#include <windows.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "installer/base/error_win.h"
#include "installer/base/fs_win.h"
#include "installer/base/handle_win.h"
#include "installer/base/sha256_win.h"
#include "installer/engine/core/package.h"
#include "installer/engine/archive/lzma_patch.h"
#include "installer/engine/archive/zip_names.h"
#include "installer/engine/archive/zip_source_win.h"
#include "installer/base/path_text.h"
#include "installer/base/utf.h"
#include "installer/foundation/identity.h"
#include "installer/foundation/locations.h"
#include "installer/foundation/log.h"
#include "installer/foundation/overlay.h"
#include "installer/foundation/overlay_win.h"
#include "installer/foundation/setup_error.h"

namespace kes {

struct ArchiveFile {
    std::mutex mutex;
    win::unique_file file;  // open from the first reader on
    std::string path;
};

namespace {

// Lower-case hexadecimal SHA-256 of an archive's bytes, read in 1 MiB blocks
// so that memory stays flat whatever its size.
std::string sha256_of(ByteSource& source, const std::string& path) {
    constexpr std::size_t BLOCK = 1024 * 1024;
    win::Sha256 digest(path);
    std::vector<unsigned char> buf(BLOCK);
    const std::uint64_t size = source.size();
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK, size - done));
        source.read_at(done, buf.data(), n);
        digest.update(buf.data(), n);
        done += n;
    }
    return digest.finish_hex();
}

std::string sha256_raw(std::string_view bytes) { return win::sha256(bytes); }

// How a data folder holds the uninstaller. A patch applies to this program's
// own image, so only one the executable itself carries is usable; a patch in
// another folder (a development folder) was made against another program. A
// development folder holds it compressed (or plain, which the caller copies).
enum class UninstallerForm { none, patch, foreign_patch, compressed };

UninstallerForm uninstaller_form(const std::string& dir) {
    const std::string patch = join_path(dir, UNINSTALLER_PATCH);
    switch (data_folder_entry(patch)) {
    case DataFolderEntry::carried:
        return UninstallerForm::patch;
    case DataFolderEntry::outside:
        if (win::is_file(patch)) return UninstallerForm::foreign_patch;
        break;
    case DataFolderEntry::not_carried:
        break;
    }
    return data_file_exists(join_path(dir, COMPRESSED_UNINSTALLER)) ? UninstallerForm::compressed
                                                                     : UninstallerForm::none;
}

// The uninstaller from its patch: the patch read once and checked against the
// index, this program's image as its base; the base's and the result's sizes
// and digests checked against the patch's header. Any fault is the package's.
std::string apply_uninstaller_patch(const std::string& dir) {
    const std::string patch = read_data_file(join_path(dir, UNINSTALLER_PATCH), UNINSTALLER_LIMIT);
    try {
        const std::optional<std::string> image = program_image(UNINSTALLER_LIMIT);
        if (!image) throw LzmaPatchError("no program image to apply it to");
        return apply_lzma_patch(*image, patch, UNINSTALLER_LIMIT, sha256_raw);
    } catch (const std::exception&) {
        log("kaldırıcı yaması uygulanamadı: " + describe_failure(std::current_exception()).detail);
        throw package_damaged();
    }
}

}  // namespace

namespace {

// delta.json beside payload.json, judged now; what is wrong with it is kept
// for the log, and the package is refused where the delta is used.
void load_delta(Package& p, const std::string& dir) {
    try {
        std::string json;
        if (const std::string packed = join_path(dir, COMPRESSED_DELTA_MANIFEST); data_file_exists(packed)) {
            // Decoded from the bytes just checked, never from the file read again.
            const std::string bytes = read_data_file(packed, DELTA_MANIFEST_LIMIT);
            MemorySource file(bytes);
            const std::vector<unsigned char> decoded = decode_small_xz(file, DELTA_MANIFEST_LIMIT);
            json.assign(decoded.begin(), decoded.end());
        } else if (const std::string plain = join_path(dir, DELTA_MANIFEST); data_file_exists(plain)) {
            json = read_data_file(plain, DELTA_MANIFEST_LIMIT);
        } else {
            p.delta_problem = "delta.json yok";
            return;
        }
        const std::string patches = join_path(dir, DELTA_PATCHES);
        const std::uint64_t patches_size = data_file_exists(patches) ? win::file_size(patches).value_or(0) : 0;
        auto m = std::make_shared<DeltaManifest>(parse_delta_manifest(json, patches_size));
        if (m->version != p.version || m->base_version != p.base_version) {
            p.delta_problem = "delta.json başka sürümler için: " + m->base_version + " → " + m->version;
            return;
        }
        // payload.json describes the whole new version: delta.json must list
        // exactly that many files of that many bytes.
        std::uint64_t bytes = 0;
        for (const DeltaFile& f : m->files) bytes = f.size > UINT64_MAX - bytes ? UINT64_MAX : bytes + f.size;
        if (static_cast<std::int64_t>(m->files.size()) != p.files ||
            bytes != static_cast<std::uint64_t>(std::max<std::int64_t>(p.unpacked_bytes, 0))) {
            p.delta_problem = "delta.json payload.json'dan başka bir sürümü anlatıyor: " +
                              std::to_string(m->files.size()) + " dosya, " + std::to_string(bytes) + " bayt";
            return;
        }
        p.delta_manifest = std::move(m);
    } catch (const SetupError&) {
        p.delta_problem = "delta.json denetimden geçmedi";
    } catch (const std::exception& e) {
        p.delta_problem = e.what();
    }
}

}  // namespace

struct Sha256Digest::State {
    explicit State(const std::string& path) : sha(path) {}
    win::Sha256 sha;
};

Sha256Digest::Sha256Digest(const std::string& path) : state_(std::make_unique<State>(path)) {}

Sha256Digest::~Sha256Digest() = default;

void Sha256Digest::update(const void* data, std::size_t n) { state_->sha.update(data, n); }

std::string Sha256Digest::hex() { return state_->sha.finish_hex(); }

Package Package::load(const std::optional<std::string>& folder) {
    const std::string dir = folder ? *folder : resource_dir();
    Package p;
    p.zip_path = join_path(dir, "payload.zip");
    p.archive_file = std::make_shared<ArchiveFile>();
    if (!folder) {
        if (const std::optional<FileInPlace> in_place = archive_in_place()) {
            p.archive_in_executable = true;
            p.compressed = in_place->compressed;
        }
    } else {
        p.compressed = !win::is_file(p.zip_path) && win::is_file(join_path(dir, COMPRESSED_ARCHIVE_KEPT_IN_PLACE));
    }
    // The description is used as read here, once: a data file changed after
    // its check is refused (read_data_file), never taken.
    const std::string json = join_path(dir, "payload.json");
    std::string bytes;
    try {
        if (!data_file_exists(json)) return p;  // no description: the defaults, and verify will refuse
        bytes = read_data_file(json, UINT64_MAX);
    } catch (const SetupError&) {
        throw;
    } catch (const std::exception&) {
        return p;  // no readable description: the defaults, and verify will refuse
    }
    PackageDescription info = parse_package_description(bytes);
    p.version = std::move(info.version);
    p.sha256 = std::move(info.sha256);
    p.files = info.files;
    p.unpacked_bytes = info.unpacked_bytes;
    p.base_version = std::move(info.base_version);
    if (p.is_delta()) load_delta(p, dir);
    return p;
}

std::string Package::delta_patches() const {
    const std::string path = join_path(package_dir(), DELTA_PATCHES);
    if (!data_file_exists(path)) return {};
    return read_data_file(path, DELTA_PATCHES_LIMIT);
}

std::uint64_t Package::need_bytes() const {
    std::string uninstaller = join_path(package_dir(), UNINSTALL_EXE);
    std::uint64_t size = data_file_exists(uninstaller) ? win::file_size(uninstaller).value_or(0) : 0;
    if (size == 0) {
        // The install itself refuses a damaged one; meanwhile room enough is asked for.
        try {
            switch (uninstaller_form(package_dir())) {
            case UninstallerForm::patch:
                size = std::min(parse_lzma_patch(read_data_file(join_path(package_dir(), UNINSTALLER_PATCH),
                                                                UNINSTALLER_LIMIT)).result_size,
                                UNINSTALLER_LIMIT);
                break;
            case UninstallerForm::compressed: {
                const std::string packed =
                    read_data_file(join_path(package_dir(), COMPRESSED_UNINSTALLER), UNINSTALLER_LIMIT);
                MemorySource file(packed);
                size = xz_decoded_size(file, UNINSTALLER_LIMIT);
                break;
            }
            case UninstallerForm::none:
            case UninstallerForm::foreign_patch:  // refused by the install
                break;
            }
        } catch (const std::exception&) {
            size = UNINSTALLER_LIMIT;
        }
    }
    return package_need_bytes(unpacked_bytes, size);
}

std::size_t Package::longest_inside() const {
    std::size_t longest = std::max(to_utf16(UNINSTALL_EXE).size(), to_utf16(MARKER_NAME).size());
    try {
        const std::unique_ptr<PackageArchive> archive = package();  // a compressed one: its last block alone
        const std::unique_ptr<PackageReader> reader = archive->open();
        ZipReader zip(reader->source());
        bool any = false;
        for (const ZipEntry& entry : zip.entries()) {
            if (std::optional<std::string> path = safe_member_path(entry.name)) {
                longest = std::max(longest, to_utf16(*path).size());
                any = true;
            }
        }
        // A delta's package carries a few of the files; its description names them all.
        if (delta_manifest)
            for (const DeltaFile& f : delta_manifest->files)
                if (std::optional<std::string> path = safe_member_path(f.name))
                    longest = std::max(longest, to_utf16(*path).size());
        return any ? longest : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

bool unpack_compressed_uninstaller(const std::string& dir, const std::string& target) {
    switch (uninstaller_form(dir)) {
    case UninstallerForm::none:
        return false;
    case UninstallerForm::patch:
        win::write_file(target, apply_uninstaller_patch(dir));  // checked whole before a byte is written
        return true;
    case UninstallerForm::foreign_patch:
        log("kaldırıcı yaması yalnız onu taşıyan kurulum programında uygulanabilir: " +
            join_path(dir, UNINSTALLER_PATCH));
        throw package_damaged();
    case UninstallerForm::compressed:
        break;
    }
    // Decoded from the bytes just checked, never from the file read again.
    const std::string packed = read_data_file(join_path(dir, COMPRESSED_UNINSTALLER), UNINSTALLER_LIMIT);
    std::vector<unsigned char> bytes;
    try {
        MemorySource file(packed);
        bytes = decode_small_xz(file, UNINSTALLER_LIMIT);
    } catch (const ZipError&) {
        throw package_damaged();
    }
    win::write_file(target, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return true;
}

namespace {

// The file the archive's bytes come from: the executable that carries it, or
// the archive in the package folder.
std::string archive_source(const Package& p) {
    if (p.archive_in_executable) return win::module_path();
    return p.compressed ? join_path(p.package_dir(), COMPRESSED_ARCHIVE_KEPT_IN_PLACE) : p.zip_path;
}

// Logs why the package is refused and answers its failure; the user sees the
// package message alone.
SetupError package_refused(const std::string& why) {
    log("kurulum paketi bozuk: " + why);
    return package_damaged();
}

}  // namespace

void Package::expect_digest(const std::string& hex) const {
    if (sha256.empty()) throw package_refused("payload.json sha256 içermiyor: " + join_path(package_dir(), "payload.json"));
    std::string expected = sha256;
    for (char& c : expected)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // Compared as written: a digest with a stray blank or line break does not match.
    if (hex != expected)
        throw package_refused(archive_source(*this) + " sha256 beklenen " + sha256 + ", bulunan " + hex);
}

void Package::verify() const {
    const std::string source = archive_source(*this);
    if (sha256.empty()) throw package_refused("payload.json sha256 içermiyor: " + join_path(package_dir(), "payload.json"));
    if (!archive_in_executable && !win::is_file(source)) throw package_refused("arşiv yok: " + source);
    std::string digest;
    try {
        const std::unique_ptr<ByteSource> file = open_archive();
        if (compressed) {
            XzArchive archive(*file, compressed_archive_limit(unpacked_bytes, files));
            Sha256Digest sink(source);
            digest_xz_archive(archive, *file, sink);
            digest = sink.hex();
        } else {
            digest = sha256_of(*file, source);
        }
    } catch (const ZipError& e) {
        // The archive's span does not lie within the executable, or does not decode.
        throw package_refused(source + " okunamadı: " + e.what());
    }
    expect_digest(digest);
}

std::unique_ptr<ByteSource> Package::open_archive() const {
    if (archive_in_executable) {
        const std::optional<FileInPlace> in_place = archive_in_place();
        if (!in_place) throw win::OsError(ERROR_FILE_NOT_FOUND, "open_archive", zip_path);
        return open_archive_span(in_place->executable, in_place->offset, in_place->size, win::module_path());
    }
    const std::string path = compressed ? join_path(package_dir(), COMPRESSED_ARCHIVE_KEPT_IN_PLACE) : zip_path;
    if (!archive_file) return open_archive_file(path);
    std::lock_guard<std::mutex> lock(archive_file->mutex);
    if (!archive_file->file) {
        archive_file->file.reset(::CreateFileW(win::long_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!archive_file->file) win::throw_last_error("CreateFileW", path);
        archive_file->path = path;
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(archive_file->file.get(), &size)) win::throw_last_error("GetFileSizeEx", archive_file->path);
    return open_archive_span(archive_file->file.get(), 0, static_cast<std::uint64_t>(size.QuadPart),
                             archive_file->path);
}

std::unique_ptr<PackageArchive> Package::package(DigestSink* digest) const {
    ArchiveOpener open = [this] { return open_archive(); };
    if (!compressed) return plain_package(std::move(open));
    return xz_package(std::move(open), compressed_archive_limit(unpacked_bytes, files),
                      unpacked_bytes > 0 ? static_cast<std::uint64_t>(unpacked_bytes) : 0, digest);
}

}  // namespace kes
