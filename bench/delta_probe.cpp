// delta_probe: what a delta setup would carry, measured with the libraries a
// patch could come from. For a base file (the installed version's) and a new
// file (the update's), each codec makes a patch that turns the one into the
// other; the probe times encoding, applies the patch in a fresh process
// (decode time, peak memory) and checks the result byte for byte.
//
//     delta_probe [OPTIONS] A_DIR B_DIR          a version pair: every file of B against A
//     delta_probe [OPTIONS] --pair NAME BASE NEW [--pair ...]
//     delta_probe --image SETUP_EXE [OUT]        where the setup's program image ends (OUT: the
//                                                image as a patch's base sees it)
//
// OPTIONS:
//     --codecs LIST      comma-separated, default xz6,xz9e,zstd3,zstd19,zstd22 (xdelta3 too when asked:
//                        Debian's xdelta3 command, a reference point, not a library candidate)
//     --manifest FILE    the pair's manifest (bench/gen_delta_pair.py): its size as carried (xz -9e)
//                        goes into the sums, it is what the unchanged files cost
//     --tsv FILE         one line per file and codec, for the notes
//     --repro            encode every patch twice and check that the bytes are the same
//     --keep DIR         keep the patches there, as N.CODEC (N: the file's number in the order measured)
//     --stream           apply as the setup would: the base mapped (LZMA2: only until the decoder has
//                        copied it), the output in 1 MiB blocks; without it, base, patch and output
//                        are whole buffers
//
// BASE may be written image:SETUP_EXE: the setup's program image, i.e. the
// executable without the data appended to it (tools/pack_overlay.py: the
// overlay's trailer names where it starts), without a signature and with the
// header fields that signing changes set to zero (read_base).
//
// In the pair mode, a file of B whose bytes equal A's file of the same name
// is unchanged (the delta names it and gives its digest), a file of B that A
// has with other bytes is patched against it, a file A lacks travels whole.
// Every file is also compressed whole (xz -9e, as the full setup's package is)
// and the sums take, per codec, the smaller of patch and whole file.
//
// The codecs:
//   xzN[e]   raw LZMA2 (liblzma), preset N, the base as preset dictionary; the
//            dictionary covers base and new file, so a match may reach back
//            to the base's first byte.
//   zstdN    libzstd at level N, the base as referenced prefix (what zstd
//            --patch-from does), long-distance matching on, the window log
//            large enough for base and new file.
// Decoding runs in a child process (this program with --apply, or with
// --apply-stream under --stream) that reads the base and the patch, decodes
// into a buffer of the declared size (or in blocks) and compares with the new
// file; its peak resident set (VmHWM) counts what an apply
// really holds: base, output and the codec's own state, and the ~3 MB of
// any small process.
//
// Built natively against Debian's liblzma-dev and libzstd-dev, in a release
// build of its own (the sanitizer build would measure the sanitizer):
//     cmake -S . -B out/bench-host -DCMAKE_BUILD_TYPE=Release
//     cmake --build out/bench-host --target delta_probe
// or: g++ -std=c++20 -O2 -I. bench/delta_probe.cpp -llzma -lzstd -o delta_probe
#include <lzma.h>
#include <zstd.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

Bytes read_file(const fs::path& p, uint64_t offset = 0, std::optional<uint64_t> length = std::nullopt) {
  std::ifstream f(p, std::ios::binary);
  if (!f) fail("cannot open " + p.string());
  uint64_t size = fs::file_size(p);
  if (offset > size) fail("offset past the end of " + p.string());
  uint64_t n = length ? *length : size - offset;
  if (offset + n > size) fail("range past the end of " + p.string());
  Bytes b(n);
  f.seekg(static_cast<std::streamoff>(offset));
  if (n && !f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(n)))
    fail("cannot read " + p.string());
  return b;
}

void write_file(const fs::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  if (!f) fail("cannot write " + p.string());
}

uint64_t le(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Where a PE file's own bytes end: the end of its last section's raw data.
// What follows (data appended to the executable, a certificate table) is not
// part of the image the loader maps.
struct ImageEnd {
  uint64_t sections_end = 0;  // end of the last section's raw data
  uint64_t overlay_start = 0; // from the setup's overlay trailer, 0 when there is none
};

ImageEnd image_end(const fs::path& exe) {
  Bytes head = read_file(exe, 0, std::min<uint64_t>(fs::file_size(exe), 4096));
  if (head.size() < 0x40 || head[0] != 'M' || head[1] != 'Z') fail(exe.string() + " is not a PE file");
  uint64_t pe = le(&head[0x3C], 4);
  if (pe + 24 > head.size() || std::memcmp(&head[pe], "PE\0\0", 4) != 0) fail(exe.string() + ": no PE header");
  uint64_t nsec = le(&head[pe + 6], 2), opt_size = le(&head[pe + 20], 2);
  uint64_t sec = pe + 24 + opt_size;
  if (sec + nsec * 40 > head.size()) fail(exe.string() + ": section table past the first 4 KiB");
  ImageEnd r;
  for (uint64_t i = 0; i < nsec; ++i) {
    const uint8_t* s = &head[sec + i * 40];
    uint64_t raw_size = le(s + 16, 4), raw_ptr = le(s + 20, 4);
    if (raw_size) r.sections_end = std::max(r.sections_end, raw_ptr + raw_size);
  }
  // The overlay's trailer sits right before the certificate table, or at the
  // end: "KESOVL02", u64 overlay start, ... (tools/pack_overlay.py).
  uint64_t opt = pe + 24, size = fs::file_size(exe), data_end = size;
  uint64_t magic = le(&head[opt], 2);
  uint64_t dirs = magic == 0x20B ? 112 : magic == 0x10B ? 96 : 0;
  if (dirs && opt + dirs + 5 * 8 <= head.size()) {
    uint64_t table = le(&head[opt + dirs + 4 * 8], 4), length = le(&head[opt + dirs + 4 * 8 + 4], 4);
    if (table && length && table + length <= size) data_end = table;
  }
  if (data_end >= 64) {
    Bytes t = read_file(exe, data_end - 64, 64);
    if (std::memcmp(t.data(), "KESOVL02", 8) == 0) r.overlay_start = le(&t[8], 8);
  }
  return r;
}

// A base given as image:SETUP_EXE is the program image alone, with the two
// header fields that signing changes set to zero (the checksum and the
// certificate table's entry, which Authenticode leaves out of its own digest
// too): the same bytes before and after the setup is signed, so a patch made
// at build time applies to the signed setup.
Bytes read_base(const std::string& spec) {
  const std::string prefix = "image:";
  if (spec.rfind(prefix, 0) != 0) return read_file(spec);
  fs::path exe = spec.substr(prefix.size());
  ImageEnd e = image_end(exe);
  uint64_t end = e.overlay_start ? e.overlay_start : e.sections_end;
  Bytes b = read_file(exe, 0, end);
  uint64_t opt = le(&b[0x3C], 4) + 24;
  uint64_t magic = le(&b[opt], 2);
  uint64_t dirs = magic == 0x20B ? 112 : 96;
  if (opt + dirs + 5 * 8 > b.size()) fail(exe.string() + ": PE header past the image");
  std::memset(&b[opt + 64], 0, 4);             // CheckSum
  std::memset(&b[opt + dirs + 4 * 8], 0, 8);   // the certificate table's entry
  return b;
}

uint64_t base_size_of(const std::string& spec) {
  const std::string prefix = "image:";
  if (spec.rfind(prefix, 0) != 0) return fs::file_size(spec);
  ImageEnd e = image_end(spec.substr(prefix.size()));
  return e.overlay_start ? e.overlay_start : e.sections_end;
}

// ---- codecs -----------------------------------------------------------------

struct Codec {
  std::string name;
  enum Kind { Xz, Zstd, Xdelta3 } kind;
  int level = 0;
  bool extreme = false;
};

Codec parse_codec(const std::string& s) {
  Codec c{s, Codec::Xz};
  if (s == "xdelta3") {
    c.kind = Codec::Xdelta3;
    return c;
  }
  std::string digits;
  if (s.rfind("xz", 0) == 0) {
    c.kind = Codec::Xz;
    digits = s.substr(2);
    if (!digits.empty() && digits.back() == 'e') {
      c.extreme = true;
      digits.pop_back();
    }
  } else if (s.rfind("zstd", 0) == 0) {
    c.kind = Codec::Zstd;
    digits = s.substr(4);
  } else {
    fail("unknown codec " + s);
  }
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) fail("unknown codec " + s);
  c.level = std::stoi(digits);
  if (c.kind == Codec::Xz && c.level > 9) fail("xz presets are 0-9");
  if (c.kind == Codec::Zstd && (c.level < 1 || c.level > ZSTD_maxCLevel())) fail("zstd levels are 1-" + std::to_string(ZSTD_maxCLevel()));
  return c;
}

// The LZMA2 options both sides derive from the preset and the two sizes: the
// patch's header would carry them (or the sizes they come from).
lzma_options_lzma xz_options(const Codec& c, const uint8_t* base, size_t base_size, uint64_t new_size) {
  lzma_options_lzma o;
  if (lzma_lzma_preset(&o, static_cast<uint32_t>(c.level) | (c.extreme ? LZMA_PRESET_EXTREME : 0)))
    fail("lzma_lzma_preset");
  // The dictionary holds the base and the whole new file: a match anywhere
  // in the base stays reachable to the new file's last byte.
  o.dict_size = static_cast<uint32_t>(std::clamp<uint64_t>(base_size + new_size, LZMA_DICT_SIZE_MIN, 1536ull << 20));
  o.preset_dict = base_size ? base : nullptr;
  o.preset_dict_size = static_cast<uint32_t>(base_size);
  return o;
}

lzma_options_lzma xz_options(const Codec& c, const Bytes& base, uint64_t new_size) {
  return xz_options(c, base.data(), base.size(), new_size);
}

unsigned zstd_window_log(uint64_t base, uint64_t new_size) {
  uint64_t need = std::max<uint64_t>(base + new_size, 1);
  unsigned wlog = 0;
  while ((1ull << wlog) < need) ++wlog;
  ZSTD_bounds b = ZSTD_cParam_getBounds(ZSTD_c_windowLog);
  return std::clamp<unsigned>(wlog, static_cast<unsigned>(b.lowerBound), static_cast<unsigned>(b.upperBound));
}

void zcheck(size_t r, const char* what) {
  if (ZSTD_isError(r)) fail(std::string(what) + ": " + ZSTD_getErrorName(r));
}

struct Encoded {
  Bytes patch;
  double seconds = 0;
  uint64_t encoder_memory = 0;  // what the library says its encoder needs
};

std::string run_child(const std::vector<std::string>& argv, rusage* ru, int* status);

Encoded encode(const Codec& c, const Bytes& base, const Bytes& neu, const fs::path& tmp) {
  Encoded e;
  auto t0 = Clock::now();
  if (c.kind == Codec::Xz) {
    lzma_options_lzma o = xz_options(c, base, neu.size());
    lzma_filter f[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    e.encoder_memory = lzma_raw_encoder_memusage(f);
    e.patch.resize(lzma_stream_buffer_bound(neu.size()));
    size_t pos = 0;
    lzma_ret r = lzma_raw_buffer_encode(f, nullptr, neu.data(), neu.size(), e.patch.data(), &pos, e.patch.size());
    if (r != LZMA_OK) fail("lzma_raw_buffer_encode: " + std::to_string(r));
    e.patch.resize(pos);
  } else if (c.kind == Codec::Zstd) {
    ZSTD_CCtx* cc = ZSTD_createCCtx();
    zcheck(ZSTD_CCtx_setParameter(cc, ZSTD_c_compressionLevel, c.level), "level");
    zcheck(ZSTD_CCtx_setParameter(cc, ZSTD_c_windowLog, static_cast<int>(zstd_window_log(base.size(), neu.size()))), "windowLog");
    zcheck(ZSTD_CCtx_setParameter(cc, ZSTD_c_enableLongDistanceMatching, 1), "ldm");
    zcheck(ZSTD_CCtx_setParameter(cc, ZSTD_c_checksumFlag, 0), "checksum");  // the manifest's SHA-256 checks the result
    zcheck(ZSTD_CCtx_refPrefix(cc, base.data(), base.size()), "refPrefix");
    e.patch.resize(ZSTD_compressBound(neu.size()));
    size_t n = ZSTD_compress2(cc, e.patch.data(), e.patch.size(), neu.data(), neu.size());
    zcheck(n, "ZSTD_compress2");
    e.encoder_memory = ZSTD_sizeof_CCtx(cc);
    ZSTD_freeCCtx(cc);
    e.patch.resize(n);
  } else {
    fs::path b = tmp / "x3.base", n = tmp / "x3.new", p = tmp / "x3.patch";
    write_file(b, base);
    write_file(n, neu);
    t0 = Clock::now();
    rusage ru{};
    int status = 0;
    // -B: a source window as large as the base, so every part of it can be matched.
    std::string window = std::to_string(std::max<uint64_t>(base.size(), 1 << 20));
    run_child({"xdelta3", "-e", "-9", "-f", "-B", window, "-s", b.string(), n.string(), p.string()}, &ru, &status);
    if (status != 0) fail("xdelta3 -e failed");
    e.seconds = seconds_since(t0);
    e.patch = read_file(p);
    fs::remove(b);
    fs::remove(n);
    fs::remove(p);
    return e;
  }
  e.seconds = seconds_since(t0);
  return e;
}

// Decodes in this process; returns the decoder state's size as the library gives it.
uint64_t decode(const Codec& c, const Bytes& base, const Bytes& patch, Bytes& out) {
  if (c.kind == Codec::Xz) {
    lzma_options_lzma o = xz_options(c, base, out.size());
    lzma_filter f[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint64_t mem = lzma_raw_decoder_memusage(f);
    size_t in_pos = 0, out_pos = 0;
    lzma_ret r = lzma_raw_buffer_decode(f, nullptr, patch.data(), &in_pos, patch.size(), out.data(), &out_pos, out.size());
    // A raw LZMA2 stream ends with its end marker; the result must fill the
    // declared size exactly and the patch must be consumed to its last byte.
    if (r != LZMA_OK || in_pos != patch.size() || out_pos != out.size())
      fail("lzma_raw_buffer_decode: " + std::to_string(r));
    return mem;
  }
  ZSTD_DCtx* dc = ZSTD_createDCtx();
  zcheck(ZSTD_DCtx_setParameter(dc, ZSTD_d_windowLogMax, ZSTD_dParam_getBounds(ZSTD_d_windowLogMax).upperBound), "windowLogMax");
  zcheck(ZSTD_DCtx_refPrefix(dc, base.data(), base.size()), "refPrefix");
  size_t n = ZSTD_decompressDCtx(dc, out.data(), out.size(), patch.data(), patch.size());
  zcheck(n, "ZSTD_decompressDCtx");
  uint64_t mem = ZSTD_sizeof_DCtx(dc);
  ZSTD_freeDCtx(dc);
  if (n != out.size()) fail("zstd: the result is not the declared size");
  return mem;
}

// This process's peak resident set since it was started (VmHWM). Not the
// rusage of the child: Linux carries the memory of the forking parent into
// the child's ru_maxrss, so that figure would count the probe's own buffers.
uint64_t own_peak_rss() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  fail("no VmHWM in /proc/self/status");
}

// The base as the streaming apply holds it: a read-only mapping of the file
// (a program image, which is normalised, is read into memory instead).
class BaseView {
public:
  explicit BaseView(const std::string& spec) {
    if (spec.rfind("image:", 0) == 0) {
      copy_ = read_base(spec);
      data_ = copy_.data();
      size_ = copy_.size();
      return;
    }
    int fd = open(spec.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("cannot open " + spec);
    struct stat st{};
    fstat(fd, &st);
    size_ = static_cast<size_t>(st.st_size);
    if (size_) {
      void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p == MAP_FAILED) fail("cannot map " + spec);
      data_ = static_cast<const uint8_t*>(p);
      mapped_ = true;
    }
    close(fd);
  }
  ~BaseView() { release(); }
  BaseView(const BaseView&) = delete;
  BaseView& operator=(const BaseView&) = delete;
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  void release() {
    if (mapped_) munmap(const_cast<uint8_t*>(data_), size_);
    mapped_ = false;
    Bytes().swap(copy_);
    data_ = nullptr;
  }

private:
  Bytes copy_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool mapped_ = false;
};

// Compares decoded blocks with the expected file as they come.
class Expected {
public:
  explicit Expected(const fs::path& p) : f_(p, std::ios::binary), size_(fs::file_size(p)) {}
  uint64_t size() const { return size_; }
  uint64_t seen() const { return seen_; }
  bool take(const uint8_t* p, size_t n) {
    if (n > size_ - seen_) return false;  // more than the declared size
    block_.resize(n);
    if (!f_.read(block_.data(), static_cast<std::streamsize>(n)) || std::memcmp(block_.data(), p, n) != 0) return false;
    seen_ += n;
    return true;
  }

private:
  std::ifstream f_;
  uint64_t size_, seen_ = 0;
  std::vector<char> block_;
};

// The apply as the setup would do it: the base mapped, the output in 1 MiB
// blocks that go on as they come (here: compared with the new file), never
// more than the declared size. LZMA2 copies the base into its dictionary when
// the decoder starts, so the mapping goes right after; zstd reads the base
// where it lies, so it stays mapped to the end.
int apply_stream(const Codec& c, const std::string& base_spec, const fs::path& patch_path, const fs::path& new_path) {
  BaseView base(base_spec);
  Bytes patch = read_file(patch_path);
  Expected expected(new_path);
  std::vector<uint8_t> block(1 << 20);
  bool same = true;
  uint64_t mem = 0;
  auto t0 = Clock::now();
  if (c.kind == Codec::Xz) {
    lzma_options_lzma o = xz_options(c, base.data(), base.size(), expected.size());
    lzma_filter f[] = {{LZMA_FILTER_LZMA2, &o}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, f) != LZMA_OK) fail("lzma_raw_decoder");
    base.release();
    s.next_in = patch.data();
    s.avail_in = patch.size();
    lzma_ret r = LZMA_OK;
    while (same && r == LZMA_OK) {
      s.next_out = block.data();
      s.avail_out = block.size();
      r = lzma_code(&s, LZMA_FINISH);
      same = expected.take(block.data(), block.size() - s.avail_out);
    }
    mem = lzma_memusage(&s);
    same = same && r == LZMA_STREAM_END && s.avail_in == 0;
    lzma_end(&s);
  } else {
    ZSTD_DCtx* dc = ZSTD_createDCtx();
    zcheck(ZSTD_DCtx_setParameter(dc, ZSTD_d_windowLogMax, zstd_window_log(base.size(), expected.size())), "windowLogMax");
    zcheck(ZSTD_DCtx_refPrefix(dc, base.data(), base.size()), "refPrefix");
    ZSTD_inBuffer in{patch.data(), patch.size(), 0};
    size_t r = 1;
    while (same && r != 0) {
      ZSTD_outBuffer out{block.data(), block.size(), 0};
      r = ZSTD_decompressStream(dc, &out, &in);
      if (ZSTD_isError(r) || (r != 0 && in.pos == in.size && out.pos == 0)) same = false;
      else same = expected.take(block.data(), out.pos);
    }
    mem = ZSTD_sizeof_DCtx(dc);
    same = same && r == 0 && in.pos == in.size;
    ZSTD_freeDCtx(dc);
  }
  same = same && expected.seen() == expected.size();
  double secs = seconds_since(t0);
  std::printf("%s %.6f %llu %llu\n", same ? "ok" : "DIFFERENT", secs, static_cast<unsigned long long>(mem),
              static_cast<unsigned long long>(own_peak_rss()));
  return same ? 0 : 3;
}

// --apply CODEC BASE PATCH NEW: the child's side.
int apply_main(const std::string& codec, const std::string& base_spec, const fs::path& patch_path, const fs::path& new_path) {
  Codec c = parse_codec(codec);
  Bytes base = read_base(base_spec);
  Bytes patch = read_file(patch_path);
  Bytes out(fs::file_size(new_path));  // the declared size
  auto t0 = Clock::now();
  uint64_t mem = decode(c, base, patch, out);
  double secs = seconds_since(t0);
  // Compare with the expected bytes a block at a time, so the check itself
  // adds little to the peak.
  std::ifstream f(new_path, std::ios::binary);
  std::vector<char> block(1 << 20);
  uint64_t pos = 0;
  bool same = true;
  while (pos < out.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), out.size() - pos));
    if (!f.read(block.data(), static_cast<std::streamsize>(n)) || std::memcmp(block.data(), out.data() + pos, n) != 0) {
      same = false;
      break;
    }
    pos += n;
  }
  std::printf("%s %.6f %llu %llu\n", same ? "ok" : "DIFFERENT", secs, static_cast<unsigned long long>(mem),
              static_cast<unsigned long long>(own_peak_rss()));
  return same ? 0 : 3;
}

std::string run_child(const std::vector<std::string>& argv, rusage* ru, int* status) {
  int fds[2];
  if (pipe(fds) != 0) fail("pipe");
  pid_t pid = fork();
  if (pid < 0) fail("fork");
  if (pid == 0) {
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    execvp(a[0], a.data());  // a name with a slash is run as it is, without the PATH search
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  if (wait4(pid, status, 0, ru) != pid) fail("wait4");
  *status = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
  return out;
}

struct Applied {
  bool ok = false;
  double seconds = 0;         // decode alone, inside the child (xdelta3: its whole process)
  uint64_t peak_rss = 0;      // the applying process's peak resident set (VmHWM)
  uint64_t codec_memory = 0;  // the decoder's state as the library gives it
};

Applied apply(const Codec& c, const std::string& base_spec, const Bytes& base, const Bytes& patch,
              const fs::path& new_path, const fs::path& tmp, bool stream) {
  fs::path pp = tmp / "probe.patch";
  write_file(pp, patch);
  Applied a;
  rusage ru{};
  int status = 0;
  if (c.kind == Codec::Xdelta3) {
    fs::path b = tmp / "x3.base", out = tmp / "x3.out";
    write_file(b, base);
    auto t0 = Clock::now();
    // Through GNU time, a small process, for the same reason as own_peak_rss().
    fs::path rss = tmp / "x3.rss";
    run_child({"/usr/bin/time", "-f", "%M", "-o", rss.string(), "xdelta3", "-d", "-f", "-B",
               std::to_string(std::max<uint64_t>(base.size(), 1 << 20)), "-s", b.string(), pp.string(), out.string()},
              &ru, &status);
    a.seconds = seconds_since(t0);
    a.ok = status == 0 && read_file(out) == read_file(new_path);
    std::ifstream r(rss);
    unsigned long long kb = 0;
    r >> kb;
    a.peak_rss = kb * 1024;
    fs::remove(b);
    fs::remove(out);
  } else {
    // /proc/self/exe rather than its target: a rebuild of the probe while it
    // runs leaves the running file deleted, and the name would no longer do.
    std::string line = run_child({"/proc/self/exe", stream ? "--apply-stream" : "--apply", c.name, base_spec, pp.string(), new_path.string()}, &ru, &status);
    char word[16] = {};
    unsigned long long mem = 0, peak = 0;
    double secs = 0;
    if (std::sscanf(line.c_str(), "%15s %lf %llu %llu", word, &secs, &mem, &peak) == 4) {
      a.ok = status == 0 && std::string(word) == "ok";
      a.seconds = secs;
      a.codec_memory = mem;
      a.peak_rss = peak;
    }
  }
  fs::remove(pp);
  return a;
}

Bytes xz_whole(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  size_t pos = 0;
  if (lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC32, nullptr, data.data(), data.size(), out.data(), &pos,
                              out.size()) != LZMA_OK)
    fail("lzma_easy_buffer_encode");
  out.resize(pos);
  return out;
}

// ---- the measurement ----------------------------------------------------------

struct Job {
  std::string name, base_spec;
  fs::path new_path;
};

struct Row {
  std::string name, codec;
  uint64_t base_size = 0, new_size = 0, patch = 0, whole = 0;
  double enc_s = 0, dec_s = 0;
  uint64_t peak_rss = 0, codec_mem = 0, enc_mem = 0;
  bool ok = false, repro = true;
};

std::string mb(uint64_t b) {
  char s[32];
  std::snprintf(s, sizeof s, "%.3f", b / 1e6);
  return s;
}

struct Options {
  std::vector<Codec> codecs;
  std::optional<fs::path> manifest, tsv;
  bool repro = false;
  bool stream = false;
  std::optional<fs::path> keep;
};

std::vector<Row> measure(const std::vector<Job>& jobs, const Options& opt, const fs::path& tmp) {
  std::vector<Row> rows;
  for (const Job& j : jobs) {
    Bytes base = read_base(j.base_spec);
    Bytes neu = read_file(j.new_path);
    auto tw = Clock::now();
    uint64_t whole = xz_whole(neu).size();
    std::fprintf(stderr, "%s: base %s MB, new %s MB, whole xz9e %s MB (%.1f s)\n", j.name.c_str(), mb(base.size()).c_str(),
                 mb(neu.size()).c_str(), mb(whole).c_str(), seconds_since(tw));
    for (const Codec& c : opt.codecs) {
      Row r{j.name, c.name, base.size(), neu.size()};
      r.whole = whole;
      Encoded e = encode(c, base, neu, tmp);
      r.patch = e.patch.size();
      if (opt.keep) {
        fs::create_directories(*opt.keep);
        write_file(*opt.keep / (std::to_string(&j - jobs.data()) + "." + c.name), e.patch);
      }
      r.enc_s = e.seconds;
      r.enc_mem = e.encoder_memory;
      if (opt.repro && c.kind != Codec::Xdelta3) r.repro = encode(c, base, neu, tmp).patch == e.patch;
      Applied a = apply(c, j.base_spec, base, e.patch, j.new_path, tmp, opt.stream);
      r.ok = a.ok;
      r.dec_s = a.seconds;
      r.peak_rss = a.peak_rss;
      r.codec_mem = a.codec_memory;
      std::fprintf(stderr, "  %-8s patch %10llu  enc %7.2f s  dec %7.3f s  peak %7.1f MB  %s%s\n", c.name.c_str(),
                   static_cast<unsigned long long>(r.patch), r.enc_s, r.dec_s, r.peak_rss / 1e6, r.ok ? "ok" : "FAILED",
                   r.repro ? "" : " NOT REPRODUCIBLE");
      rows.push_back(r);
    }
  }
  return rows;
}

struct PairInfo {
  uint64_t same_files = 0, same_bytes = 0, changed = 0, added = 0, removed = 0;
  uint64_t added_whole = 0, added_bytes = 0;
};

bool same_bytes(const fs::path& a, const fs::path& b) {
  if (fs::file_size(a) != fs::file_size(b)) return false;
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  while (fa && fb) {
    fa.read(x.data(), static_cast<std::streamsize>(x.size()));
    fb.read(y.data(), static_cast<std::streamsize>(y.size()));
    if (fa.gcount() != fb.gcount() || std::memcmp(x.data(), y.data(), static_cast<size_t>(fa.gcount())) != 0) return false;
  }
  return true;
}

std::map<std::string, fs::path> files_of(const fs::path& dir) {
  std::map<std::string, fs::path> out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file() && !e.is_symlink())
      out[fs::relative(e.path(), dir).generic_string()] = e.path();
  return out;
}

void report(const std::vector<Row>& rows, const Options& opt, const PairInfo* pair) {
  std::optional<uint64_t> manifest_xz;
  if (opt.manifest) manifest_xz = xz_whole(read_file(*opt.manifest)).size();
  std::printf("\n%-9s %12s %12s %12s %9s %9s %9s %10s %s\n", "codec", "patches", "whole(xz9e)", "best-of", "enc s", "dec s",
              "peak MB", "files", "check");
  for (const Codec& c : opt.codecs) {
    uint64_t patches = 0, whole = 0, best = 0, peak = 0, n = 0, ok = 0, repro = 0;
    double enc = 0, dec = 0;
    for (const Row& r : rows) {
      if (r.codec != c.name) continue;
      patches += r.patch;
      whole += r.whole;
      best += std::min(r.patch, r.whole);
      enc += r.enc_s;
      dec += r.dec_s;
      peak = std::max(peak, r.peak_rss);
      ++n;
      ok += r.ok;
      repro += r.repro;
    }
    std::printf("%-9s %12llu %12llu %12llu %9.2f %9.3f %9.1f %10llu %s%s\n", c.name.c_str(),
                static_cast<unsigned long long>(patches), static_cast<unsigned long long>(whole),
                static_cast<unsigned long long>(best), enc, dec, peak / 1e6, static_cast<unsigned long long>(n),
                ok == n ? "all ok" : "FAILURES", repro == n ? "" : ", NOT REPRODUCIBLE");
    if (pair) {
      uint64_t total = best + pair->added_whole + manifest_xz.value_or(0);
      std::printf("          delta = best-of %llu + added whole %llu + manifest %s = %llu bytes (%.2f MB)\n",
                  static_cast<unsigned long long>(best), static_cast<unsigned long long>(pair->added_whole),
                  manifest_xz ? std::to_string(*manifest_xz).c_str() : "(not given)", static_cast<unsigned long long>(total),
                  total / 1e6);
    }
  }
  if (pair)
    std::printf("pair: %llu unchanged files (%s MB), %llu changed, %llu added (%s MB, %llu bytes whole), %llu removed%s\n",
                static_cast<unsigned long long>(pair->same_files), mb(pair->same_bytes).c_str(),
                static_cast<unsigned long long>(pair->changed), static_cast<unsigned long long>(pair->added),
                mb(pair->added_bytes).c_str(), static_cast<unsigned long long>(pair->added_whole),
                static_cast<unsigned long long>(pair->removed),
                manifest_xz ? (", manifest " + std::to_string(fs::file_size(*opt.manifest)) + " bytes, " +
                               std::to_string(*manifest_xz) + " as xz -9e")
                                  .c_str()
                            : "");
  if (opt.tsv) {
    std::ofstream t(*opt.tsv);
    t << "name\tcodec\tbase\tnew\tpatch\twhole_xz9e\tenc_s\tdec_s\tpeak_rss\tcodec_mem\tenc_mem\tok\trepro\n";
    for (const Row& r : rows)
      t << r.name << '\t' << r.codec << '\t' << r.base_size << '\t' << r.new_size << '\t' << r.patch << '\t' << r.whole << '\t'
        << r.enc_s << '\t' << r.dec_s << '\t' << r.peak_rss << '\t' << r.codec_mem << '\t' << r.enc_mem << '\t' << r.ok << '\t'
        << r.repro << '\n';
  }
}

int usage() {
  std::fprintf(stderr,
               "usage: delta_probe [--codecs LIST] [--manifest FILE] [--tsv FILE] [--repro] [--stream] [--keep DIR] A_DIR B_DIR\n"
               "       delta_probe [--codecs LIST] [--tsv FILE] [--repro] [--stream] [--keep DIR] --pair NAME BASE NEW [--pair ...]\n"
               "       delta_probe --image SETUP_EXE [OUT]\n");
  return 2;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && args[0] == "--apply") return apply_main(args[1], args[2], args[3], args[4]);
  if (args.size() == 5 && args[0] == "--apply-stream") return apply_stream(parse_codec(args[1]), args[2], args[3], args[4]);
  if ((args.size() == 2 || args.size() == 3) && args[0] == "--image") {
    ImageEnd e = image_end(args[1]);
    if (args.size() == 3) write_file(args[2], read_base("image:" + args[1]));
    std::printf("file %llu, sections end %llu, overlay starts %llu\n", static_cast<unsigned long long>(fs::file_size(args[1])),
                static_cast<unsigned long long>(e.sections_end), static_cast<unsigned long long>(e.overlay_start));
    return 0;
  }
  Options opt;
  std::string codecs = "xz6,xz9e,zstd3,zstd19,zstd22";
  std::vector<Job> jobs;
  std::vector<std::string> rest;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) fail(a + " needs a value");
      return args[++i];
    };
    if (a == "--codecs") codecs = next();
    else if (a == "--manifest") opt.manifest = next();
    else if (a == "--tsv") opt.tsv = next();
    else if (a == "--repro") opt.repro = true;
    else if (a == "--stream") opt.stream = true;
    else if (a == "--keep") opt.keep = next();
    else if (a == "--pair") {
      if (i + 3 >= args.size()) return usage();
      jobs.push_back({args[i + 1], args[i + 2], args[i + 3]});
      i += 3;
    } else if (a.rfind("--", 0) == 0) return usage();
    else rest.push_back(a);
  }
  for (size_t s = 0; s <= codecs.size();) {
    size_t e = codecs.find(',', s);
    if (e == std::string::npos) e = codecs.size();
    if (e > s) opt.codecs.push_back(parse_codec(codecs.substr(s, e - s)));
    s = e + 1;
  }
  fs::path tmp = fs::temp_directory_path() / ("delta_probe." + std::to_string(getpid()));
  fs::create_directories(tmp);
  PairInfo info;
  bool pair_mode = false;
  if (!rest.empty()) {
    if (rest.size() != 2 || !jobs.empty()) return usage();
    pair_mode = true;
    auto a = files_of(rest[0]), b = files_of(rest[1]);
    for (const auto& [name, path] : b) {
      auto it = a.find(name);
      if (it == a.end()) {
        ++info.added;
        info.added_bytes += fs::file_size(path);
        info.added_whole += xz_whole(read_file(path)).size();
      } else if (same_bytes(it->second, path)) {
        ++info.same_files;
        info.same_bytes += fs::file_size(path);
      } else {
        ++info.changed;
        jobs.push_back({name, it->second.string(), path});
      }
    }
    for (const auto& [name, path] : a) info.removed += !b.count(name);
  }
  if (jobs.empty() && !pair_mode) return usage();
  for (const Job& j : jobs)
    if (j.base_spec.rfind("image:", 0) == 0)
      std::fprintf(stderr, "%s: base is the program image of %s, %llu bytes\n", j.name.c_str(), j.base_spec.c_str() + 6,
                   static_cast<unsigned long long>(base_size_of(j.base_spec)));
  std::vector<Row> rows = measure(jobs, opt, tmp);
  report(rows, opt, pair_mode ? &info : nullptr);
  fs::remove_all(tmp);
  bool all_ok = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.ok && r.repro; });
  return all_ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "delta_probe: %s\n", e.what());
    return 1;
  }
}
