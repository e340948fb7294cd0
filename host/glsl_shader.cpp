// host/glsl_shader.cpp
//
// A preset is read into plain records first (passes, lookup textures, parameters), then every
// pass is compiled and linked and every uniform location looked up once, so that a render only
// binds. Sizes follow the letterbox rectangle and the frame at every render, which is why a
// window or frame-size change never needs a reload.
//
// Frame history is a ring of eight texture records: after each render the frame's texture goes
// into the ring and the oldest entry still needed comes back to the caller as the texture the next
// frame is uploaded into, so the ring always holds the last d frames without any copying.
//
// Only a 3.3 core context is assumed: lookup images are decoded to four channels and uploaded as
// RGBA with byte-aligned rows (luminance formats and GL_CLAMP do not exist there; "clamp" means
// clamp-to-edge), and the preset draws from a vertex array of its own, so that its attribute
// bindings never disturb the built-in quad's.
//
// Source files may include others; the nesting is capped, so a file that includes itself (or a
// longer cycle) is refused with a message instead of recursing until the stack runs out.
#include "host/glsl_shader.h"

#include <SDL.h>
#include <stb_image.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/tzk_config.h"
#include "host/util.h"
#include "platform/gl_loader.h"

namespace {

// Turns a preset, or a single .glsl file, into a chain of GL programs and runs a frame through it.
// Creation reads the records, weighs the sizes and memory they ask for, and only then builds the
// passes; the parameters found in the shader sources are clamped and located after the last pass
// is built. Rendering feeds each pass the output of the one before it and draws the last into the
// framebuffer that was bound on entry. The pass records, the parameter and texture lists and the
// history ring all hang off one GlslShader, which starts zeroed so that GlslShader_Destroy can
// take down a half-built one. Creating and rendering need a current GL context; reading a preset
// and working out its sizes do not.
constexpr int kMaxPasses = 20;
constexpr int kMaxTextures = 10;
// Prev1 to Prev6. Together with plain Prev they reach seven frames back, which still fits the ring
// of eight.
constexpr int kMaxPrev = 6;
// Must stay above the greatest history depth (7), so that the slot being written and the slot
// being given back differ. Being a power of two, it also keeps the unsigned slot arithmetic right
// when the frame counter is smaller than the distance subtracted or wraps around.
constexpr int kHistorySlots = 8;

// Unset is zero so that calloc'd passes start with it. It acts like source, except on the last
// pass, where it fills the viewport.
enum ScaleType : uint8_t { kScaleUnset = 0, kScaleSource = 1, kScaleViewport = 2, kScaleAbsolute = 3 };

// Locations of one texture block. -1 is GL's answer for a name the program does not use, and the
// render skips those entries.
struct GlslTextureUniform {
  GLint texture = -1, input_size = -1, texture_size = -1, tex_coord = -1;
};

// One step of the chain. Records come from calloc, so the -1 defaults of the uniform blocks do not
// apply here; lookup_locations must fill every location before a render reads it.
struct GlslPass {
  char* path;
  uint8_t scale_type_x, scale_type_y;
  bool float_framebuffer, srgb_framebuffer, mipmap_input;
  float scale_x, scale_y;
  GLint wrap_mode;
  // Wraps the FrameCount uniform; 0 passes the counter on unwrapped.
  int frame_count_mod;
  GLuint program;
  GLuint fbo;
  GLint filter;  // 0 unset
  // Size and texture this pass drew last. In record 0 it is a copy of the caller's frame, whose
  // texture the record does not own.
  GlTexture output;
  GlslTextureUniform input;
  GLint output_size, frame_count, frame_direction, lut_tex_coord, vertex_coord;
  // prev_n[k] belongs to Prev(k+1). pass[k] names a pass by its record number, pass_prev[k] by its
  // distance back from the reading pass.
  GlslTextureUniform orig, prev, prev_n[kMaxPrev], pass[kMaxPasses], pass_prev[kMaxPasses];
  // Indexed by position in the texture list, so that list must not be reordered once the locations
  // are read.
  GLint lut[kMaxTextures];
};

// One shader parameter, shared by all passes that use its name.
struct GlslParam {
  GlslParam* next;
  char* name;
  bool set_by_preset;
  float value, minimum, maximum;
  // Indexed by pass record, so entry 0 stays unused.
  GLint location[kMaxPasses + 1];
};

// A lookup image with its sampler settings; its name is both the sampler's uniform name and the
// prefix of its preset keys.
struct GlslTexture {
  GlslTexture* next;
  char* name;
  char* path;
  GLint filter;
  GLuint id;
  GLint wrap_mode;
  bool mipmap;
};

// Scratch state of one pass's draw: the next free texture unit, the byte offset of the texture
// coordinates in use, and the attributes enabled so far, which must be disabled again afterwards.
struct RenderCtx {
  GLuint unit;
  uintptr_t offset;
  int attrib_count;
  GLint attribs[64];
};

// Each set is four vertices of two floats, 32 bytes, so byte offset 32 selects set B. Set A also
// supplies the vertex positions of every pass.
const float kTexCoords[16] = {0, 0, 1, 0, 0, 1, 1, 1,   // set A: framebuffer passes
                              0, 1, 1, 1, 0, 0, 1, 0};  // set B: the last pass, upright
// Column-major; maps the unit square of set A to clip space as 2v - 1, so (0, 0) becomes (-1, -1)
// and (1, 1) becomes (1, 1).
const float kMvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};

}  // namespace

// Owns its records, strings and GL objects, apart from the texture in pass record 0.
struct GlslShader {
  int n;
  GlslPass* pass;  // n + 1 records; 0 is the source frame
  GlslParam* param;
  GlslTexture* texture;
  GLuint buffer;
  // Counts finished renders; it picks the history slot and feeds FrameCount.
  uint32_t frame_counter;
  // How many earlier frames the passes sample, 0 to 7; 0 leaves the ring unused.
  int history_depth;
  GlTexture history[kHistorySlots];
  GLuint vao;
  GlslSizeLimit limit;  // 0 x 0: not set yet
  double lookup_bytes;  // what the lookup textures hold once uploaded (GlslShader_LookupBytes)
};

namespace {

// Any other text, misspellings included, gives clamp-to-border, the same mode a pass or lookup
// texture has without a key.
GLint wrap_mode_from(const char* value) {
  if (StringEqualsNoCase(value, "repeat")) return GL_REPEAT;
  if (StringEqualsNoCase(value, "clamp_to_edge") || StringEqualsNoCase(value, "clamp")) return GL_CLAMP_TO_EDGE;
  return GL_CLAMP_TO_BORDER;
}

// An unknown word counts as unset rather than as an error.
uint8_t scale_type_from(const char* value) {
  if (StringEqualsNoCase(value, "source")) return kScaleSource;
  if (StringEqualsNoCase(value, "viewport")) return kScaleViewport;
  if (StringEqualsNoCase(value, "absolute")) return kScaleAbsolute;
  return kScaleUnset;
}

GlslParam* find_param(GlslShader* s, const char* name) {
  for (GlslParam* p = s->param; p; p = p->next)
    if (strcmp(p->name, name) == 0) return p;
  return nullptr;
}

// Returns the existing record for a name already known, so a parameter declared in several passes
// keeps one value. New ones go to the tail, keeping the order of declaration; null means out of
// memory.
GlslParam* add_param(GlslShader* s, const char* name) {
  if (GlslParam* p = find_param(s, name)) return p;
  GlslParam* p = static_cast<GlslParam*>(calloc(1, sizeof(GlslParam)));
  if (!p) return nullptr;
  StrSet(&p->name, name);
  // calloc left zeros, and 0 is a valid uniform location.
  for (GLint& l : p->location) l = -1;
  GlslParam** tail = &s->param;
  while (*tail) tail = &(*tail)->next;
  *tail = p;
  return p;
}

// "name" followed by a decimal pass number below n and nothing else; the number, or -1.
int numbered_key(const char* key, const char* word, int n) {
  const char* rest = SkipPrefix(key, word);
  // A bare word without a number is no pass key.
  if (!rest || !*rest) return -1;
  long number = 0;
  for (const char* p = rest; *p; p++) {
    // This also settles words that begin alike: for "scale_type_x0", the word "scale_type" leaves
    // "_x0" and is turned down, and a later word matches.
    if (*p < '0' || *p > '9') return -1;
    number = number * 10 + (*p - '0');
    // Checked at each digit, so a long run of digits cannot overflow. With 5 passes, "shader12"
    // goes 1, then 12, and is refused.
    if (number >= n) return -1;
  }
  return int(number);
}

// The numbered pass keys; false when the key is none of them.
bool ParseConfigKeyPass(GlslShader* s, const char* key, const char* value) {
  // The position of each word is its case number in the switch below; the two must change
  // together.
  static const char* const kWords[] = {"filter_linear", "scale_type", "scale_type_x", "scale_type_y",
                                       "scale", "scale_x", "scale_y", "shader", "wrap_mode", "mipmap_input",
                                       "frame_count_mod", "float_framebuffer", "srgb_framebuffer", "alias"};
  for (int w = 0; w < int(sizeof(kWords) / sizeof(kWords[0])); w++) {
    int number = numbered_key(key, kWords[w], s->n);
    if (number < 0) continue;
    // Preset keys count passes from 0, records from 1: "shader0" fills record 1.
    GlslPass& p = s->pass[number + 1];
    switch (w) {
      case 0: p.filter = ParseBool(value) ? GL_LINEAR : GL_NEAREST; break;
      case 1: p.scale_type_x = p.scale_type_y = scale_type_from(value); break;
      case 2: p.scale_type_x = scale_type_from(value); break;
      case 3: p.scale_type_y = scale_type_from(value); break;
      case 4: p.scale_x = p.scale_y = strtof(value, nullptr); break;
      case 5: p.scale_x = strtof(value, nullptr); break;
      case 6: p.scale_y = strtof(value, nullptr); break;
      case 7: StrSet(&p.path, value); break;
      case 8: p.wrap_mode = wrap_mode_from(value); break;
      case 9: p.mipmap_input = ParseBool(value); break;
      case 10: p.frame_count_mod = int(strtol(value, nullptr, 10)); break;
      case 11: p.float_framebuffer = ParseBool(value); break;
      case 12: p.srgb_framebuffer = ParseBool(value); break;
      default: break;  // alias: accepted, not used
    }
    return true;
  }
  return false;
}

// Shortens the string in place and returns the same pointer.
char* trim_trailing(char* s) {
  size_t n = strlen(s);
  while (n && (s[n - 1] == ' ' || s[n - 1] == '\t')) s[--n] = 0;
  return s;
}

// Creates a record for each name of a "textures" list. The list must come before the keys that
// describe its textures, since those are matched against these records.
void add_textures(GlslShader* s, char* value) {
  GlslTexture** tail = &s->texture;
  int count = 0;
  char* cursor = value;
  while (char* name = NextDelim(&cursor, ';')) {
    trim_trailing(name);
    if (!*name) continue;
    // The lut array of each pass has this many entries; further names are dropped.
    if (count == kMaxTextures) break;
    GlslTexture* t = static_cast<GlslTexture*>(calloc(1, sizeof(GlslTexture)));
    if (!t) break;
    StrSet(&t->name, name);
    t->filter = GL_NEAREST;
    t->wrap_mode = GL_CLAMP_TO_BORDER;
    *tail = t;
    // Moving the tail along keeps the list in the preset's order.
    tail = &t->next;
    count++;
  }
}

// Handles a texture's own key (its path) and the name with _wrap_mode, _mipmap or _linear after
// it; false when no texture claims the key.
bool parse_texture_key(GlslShader* s, const char* key, const char* value) {
  for (GlslTexture* t = s->texture; t; t = t->next) {
    const char* rest = SkipPrefix(key, t->name);
    if (!rest) continue;
    if (!*rest) {
      StrSet(&t->path, value);
    } else if (strcmp(rest, "_wrap_mode") == 0) {
      t->wrap_mode = wrap_mode_from(value);
    } else if (strcmp(rest, "_mipmap") == 0) {
      t->mipmap = ParseBool(value);
    } else if (strcmp(rest, "_linear") == 0) {
      t->filter = ParseBool(value) ? GL_LINEAR : GL_NEAREST;
    } else {
      // The name may be just the start of a longer one: with textures "a" and "a_b", the key "a_b"
      // leaves "_b" here and is claimed by the second.
      continue;
    }
    return true;
  }
  return false;
}

// A settings text read whole: a regular file of at most kTextFileMaxBytes, null otherwise.
char* read_text_file(const char* path, size_t* length) {
  uint8_t* data = nullptr;
  FileReadResult result = ReadFileIfPresent(path, &data, length, kTextFileMaxBytes);
  if (result == kFileTooLarge) fprintf(stderr, "[glsl] '%s' is larger than %zu bytes; not read\n", path, kTextFileMaxBytes);
  // The caller frees the returned text.
  return result == kFileRead ? reinterpret_cast<char*>(data) : nullptr;
}

// Reads the preset file; false when it cannot be read or has no valid "shaders" line.
bool read_preset(GlslShader* s, const char* path) {
  size_t length = 0;
  char* text = read_text_file(path, &length);
  if (!text) return false;
  TextLines lines;
  TextLinesBegin(&lines, text, length);
  // The pass array is sized by the "shaders" value, so that key has to come before any other.
  bool first_key = true;
  while (char* raw = TextLinesNextWhole(&lines, "", path, nullptr)) {
    const int line_number = lines.number;
    char* cursor = raw;
    char* line = NextLineStripComments(&cursor);
    if (!line || !*line) continue;
    char* value = SplitKeyValue(line);
    if (!value) {
      fprintf(stderr, "%s:%d: Expecting key=value\n", path, line_number);
      continue;
    }
    // A quoted value ends at its closing quote; whatever follows on the line is dropped.
    if (*value == '"') {
      value++;
      if (char* quote = strchr(value, '"')) *quote = 0;
    }
    const char* key = line;
    if (first_key) {
      first_key = false;
      if (strcmp(key, "shaders") != 0) {
        fprintf(stderr, "%s:%d: Expecting 'shaders'\n", path, line_number);
        // Leaves s->n at 0, which makes the function return false. Later lines that make no sense
        // are reported and skipped instead.
        break;
      }
      // Text that is no number reads as 0 and is refused by the range check.
      long n = strtol(value, nullptr, 10);
      if (n < 1 || n > kMaxPasses) {
        fprintf(stderr, "%s:%d: shaders = %ld: a preset has 1 to %d passes\n", path, line_number, n, kMaxPasses);
        break;
      }
      s->n = int(n);
      // One record more than there are passes, for the source frame at index 0.
      s->pass = static_cast<GlslPass*>(calloc(size_t(n) + 1, sizeof(GlslPass)));
      if (!s->pass) {
        s->n = 0;
        break;
      }
      for (int i = 0; i <= n; i++) {
        // The zeroes from calloc would scale every output to nothing.
        s->pass[i].scale_x = s->pass[i].scale_y = 1.0f;
        s->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
      }
      continue;
    }
    if (ParseConfigKeyPass(s, key, value)) continue;
    // Only the first list is taken, as adding another would overwrite the head of the first. A
    // second "textures" line falls through to the checks below.
    if (strcmp(key, "textures") == 0 && !s->texture) {
      add_textures(s, value);
      continue;
    }
    // Registers the names now, so that a later "NAME = value" line finds its record; a value line
    // placed before this one is reported as unknown.
    if (strcmp(key, "parameters") == 0) {
      char* names = value;
      while (char* name = NextDelim(&names, ';')) {
        trim_trailing(name);
        if (*name) add_param(s, name);
      }
      continue;
    }
    if (parse_texture_key(s, key, value)) continue;
    if (GlslParam* p = find_param(s, key)) {
      // Kept unclamped for now: the limits are not known until the shader sources have been read.
      p->value = strtof(value, nullptr);
      p->set_by_preset = true;
      continue;
    }
    fprintf(stderr, "%s:%d: Unknown key '%s'\n", path, line_number, key);
  }
  free(text);
  // The records read so far belong to s either way; the caller destroys s on failure.
  return s->n > 0;
}

void append_text(ByteArray* out, const char* text, size_t length) {
  ByteArray_AppendData(out, reinterpret_cast<const uint8_t*>(text), length);
}

// Appends the source of `path` with its includes in place and its parameter pragmas taken out.
// False when includes nest too deeply (a cycle) or the source outgrows *budget; an unreadable
// file is reported and skipped.
bool GlslShader_ReadShaderFile(GlslShader* s, const char* path, ByteArray* out, int depth, size_t* budget) {
  size_t length = 0;
  char* text = read_text_file(path, &length);
  if (!text) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    return true;
  }
  // The budget is shared by the whole include tree and charged per inclusion, so a file included
  // three times counts three times.
  if (length > *budget) {
    // A file included at many places of a deep tree would otherwise grow the source
    // exponentially within the depth limit.
    fprintf(stderr, "[glsl] '%s': the source with its includes would pass %zu bytes\n", path, kGlslMaxSourceBytes);
    free(text);
    return false;
  }
  *budget -= length;
  bool ok = true;
  char* cursor = text;
  // The text is walked as a C string, cutting each line at its newline, so a NUL inside the file
  // ends it there.
  while (ok && cursor && *cursor) {
    char* line = cursor;
    char* newline = strchr(line, '\n');
    if (newline) {
      *newline = 0;
      cursor = newline + 1;
    } else {
      cursor = nullptr;
    }
    size_t length = strlen(line);
    // Expanded only when the directive starts in the first column.
    if (length >= 8 && strncmp(line, "#include", 8) == 0) {
      char* words = line + 8;
      char* name = NextPossiblyQuotedString(&words);
      if (!name || !*name) continue;
      // The pass's own file is depth 0.
      if (depth >= kGlslMaxIncludeDepth) {
        fprintf(stderr, "[glsl] '%s': #include nested more than %d deep (does a file include itself?)\n", path,
                kGlslMaxIncludeDepth);
        ok = false;
        break;
      }
      // Resolved against the including file, not the preset, so nested folders work.
      char* included = ReplaceFilenameWithNewPath(path, name);
      // The included text lands in out right here, ahead of the rest of this file. A false result
      // ends the loops of all the files above it as well.
      ok = GlslShader_ReadShaderFile(s, included, out, depth + 1, budget);
      free(included);
      continue;
    }
    if (length > 16 && strncmp(line, "#pragma parameter", 17) == 0) {
      char* words = line + 17;
      char* name = NextPossiblyQuotedString(&words);
      // The description must still be read past, as the numbers follow it.
      NextPossiblyQuotedString(&words);  // the description
      char* initial = NextPossiblyQuotedString(&words);
      char* minimum = NextPossiblyQuotedString(&words);
      char* maximum = NextPossiblyQuotedString(&words);
      if (name && *name) {
        if (GlslParam* p = add_param(s, name)) {
          if (!p->set_by_preset) p->value = initial ? strtof(initial, nullptr) : 0.0f;
          p->minimum = minimum ? strtof(minimum, nullptr) : 0.0f;
          p->maximum = maximum ? strtof(maximum, nullptr) : 0.0f;
        }
      }
      continue;
    }
    append_text(out, line, length);
    // The newline is added even after an unterminated last line, so the including file's next line
    // cannot run into it.
    append_text(out, "\n", 1);
  }
  free(text);
  return ok;
}

// Both stages are compiled from the same text; the VERTEX or FRAGMENT define selects the half that
// applies.
bool GlslPass_Compile(GlslPass* pass, GLenum stage, const uint8_t* text, size_t length) {
  const char* source = reinterpret_cast<const char*>(text);
  const char* version = "#version 330\n";
  GLint version_length = GLint(strlen(version));
  const char* rest = source;
  // GLSL wants #version ahead of everything but blanks and comments, so the defines are slipped in
  // behind it. For a source starting "#version 130\n", the first string is those 13 bytes, then
  // come the defines, then the rest. Without the line, version 330 is used.
  if (length >= 8 && strncmp(source, "#version", 8) == 0) {
    const char* newline = static_cast<const char*>(memchr(source, '\n', length));
    size_t line = newline ? size_t(newline - source) + 1 : length;
    version = source;
    version_length = GLint(line);
    rest = source + line;
  }
  const char* defines = stage == GL_VERTEX_SHADER ? "#define VERTEX\n#define PARAMETER_UNIFORM\n"
                                                  : "#define FRAGMENT\n#define PARAMETER_UNIFORM\n";
  const char* strings[3] = {version, defines, rest};
  // Explicit lengths are needed because the version piece and the rest are slices of one buffer,
  // not separately terminated strings.
  const GLint lengths[3] = {version_length, GLint(strlen(defines)), GLint(length - size_t(rest - source))};
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 3, strings, lengths);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  char log[256] = {};
  glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
  const char* stage_name = stage == GL_VERTEX_SHADER ? "vertex" : "fragment";
  // Drivers may leave warnings after a successful compile; those are printed too, as "While
  // compiling".
  if (!ok || log[0])
    fprintf(stderr, "%s compiling %s shader in file '%s':\n%s\n", ok ? "While" : "Error", stage_name, pass->path, log);
  if (ok) glAttachShader(pass->program, shader);
  // An attached shader is only marked here and goes away with its program; a failed one is deleted
  // at once.
  glDeleteShader(shader);
  return ok != 0;
}

// Sampler, sizes and coordinate attribute of one texture block such as "Orig" or "Prev3".
GlslTextureUniform GlslTextureUniform_Read(GLuint program, const char* prefix, int number) {
  // Prefix "Prev" with number 3 gives Prev3Texture, Prev3InputSize, Prev3TextureSize and
  // Prev3TexCoord; a negative number leaves the prefix bare, and an empty prefix gives plain
  // Texture and so on.
  char base[32];
  if (number >= 0)
    snprintf(base, sizeof(base), "%s%d", prefix, number);
  else
    snprintf(base, sizeof(base), "%s", prefix);
  char name[64];
  GlslTextureUniform u;
  snprintf(name, sizeof(name), "%sTexture", base);
  u.texture = glGetUniformLocation(program, name);
  snprintf(name, sizeof(name), "%sInputSize", base);
  u.input_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof(name), "%sTextureSize", base);
  u.texture_size = glGetUniformLocation(program, name);
  snprintf(name, sizeof(name), "%sTexCoord", base);
  // The coordinate is a vertex attribute, so it lives in a different location space from the three
  // uniforms.
  u.tex_coord = glGetAttribLocation(program, name);
  return u;
}

// Reads pairs of floats from the buffer bound to GL_ARRAY_BUFFER and records into the bound vertex
// array, so the render must have bound both.
void set_attribute(RenderCtx* ctx, GLint location, uintptr_t offset) {
  if (location < 0) return;
  glVertexAttribPointer(GLuint(location), 2, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<void*>(offset));
  glEnableVertexAttribArray(GLuint(location));
  if (ctx->attrib_count < int(sizeof(ctx->attribs) / sizeof(ctx->attribs[0]))) ctx->attribs[ctx->attrib_count++] = location;
}

// Binds one texture block for the current program. A texture unit is used up only if the program
// has the sampler, so unused blocks cost none.
void RenderCtx_SetGlslTextureUniform(RenderCtx* ctx, const GlslTextureUniform& u, const GlTexture& t) {
  if (u.texture >= 0) {
    glActiveTexture(GL_TEXTURE0 + ctx->unit);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glUniform1i(u.texture, GLint(ctx->unit));
    ctx->unit++;
  }
  // Both sizes are the same, as the image fills its whole texture.
  if (u.input_size >= 0) glUniform2f(u.input_size, float(t.width), float(t.height));
  if (u.texture_size >= 0) glUniform2f(u.texture_size, float(t.width), float(t.height));
  set_attribute(ctx, u.tex_coord, ctx->offset);
}

// Keeps other image formats away from the decoder, which would accept several of them.
bool has_png_signature(const uint8_t* data, size_t length) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return length >= 8 && memcmp(data, kSignature, 8) == 0;
}

// The largest lookup image file read. Its pixels are counted against the preset's memory from
// its header before anything is decoded.
constexpr size_t kLookupFileMaxBytes = size_t(64) << 20;

// The image file of a lookup texture, when it is a regular file of a size it may have.
uint8_t* read_lookup_file(const char* path, size_t* length) {
  uint8_t* data = nullptr;
  // Every result but a complete read comes back as null; on success the caller frees the data.
  if (ReadFileIfPresent(path, &data, length, kLookupFileMaxBytes) != kFileRead) return nullptr;
  return data;
}

// The texture object is made and configured before the image is read. An image that cannot be read
// is reported and the preset still loads, with a texture that has no pixels.
void load_lookup_texture(GlslTexture* t, const char* folder_path) {
  glGenTextures(1, &t->id);
  glBindTexture(GL_TEXTURE_2D, t->id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, t->wrap_mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, t->wrap_mode);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->filter);
  // A mipmap filter is set only when mipmaps will be generated; GL treats a texture that lacks the
  // levels its filter needs as incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  t->mipmap ? (t->filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : t->filter);
  if (!t->path) return;
  char* path = ReplaceFilenameWithNewPath(folder_path, t->path);
  size_t length = 0;
  uint8_t* file = read_lookup_file(path, &length);
  int width = 0, height = 0, channels = 0;
  // Four channels whatever the file holds: grey and grey-alpha images become RGBA here.
  uint8_t* pixels = file && has_png_signature(file, length)
                        ? stbi_load_from_memory(file, int(length), &width, &height, &channels, 4)
                        : nullptr;
  free(file);
  if (!pixels) {
    fprintf(stderr, "Unable to read PNG '%s'\n", path);
    free(path);
    return;
  }
  free(path);
  // Rows are packed without padding; the default of 4 is put back after the upload.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  stbi_image_free(pixels);
  if (t->mipmap) glGenerateMipmap(GL_TEXTURE_2D);
}

// Asks the linked program of pass record i for every name a render may set. It needs the complete
// parameter list, so it runs after all passes are built.
void lookup_locations(GlslShader* s, int i) {
  GlslPass& p = s->pass[i];
  glUseProgram(p.program);
  GLint mvp = glGetUniformLocation(p.program, "MVPMatrix");
  // glUniform calls act on the program in use, and the value stays with that program, so setting
  // the matrix once is enough.
  if (mvp >= 0) glUniformMatrix4fv(mvp, 1, GL_FALSE, kMvp);
  p.input = GlslTextureUniform_Read(p.program, "", -1);
  p.output_size = glGetUniformLocation(p.program, "OutputSize");
  p.frame_count = glGetUniformLocation(p.program, "FrameCount");
  p.frame_direction = glGetUniformLocation(p.program, "FrameDirection");
  p.lut_tex_coord = glGetAttribLocation(p.program, "LUTTexCoord");
  p.vertex_coord = glGetAttribLocation(p.program, "VertexCoord");
  p.orig = GlslTextureUniform_Read(p.program, "Orig", -1);
  p.prev = GlslTextureUniform_Read(p.program, "Prev", -1);
  for (int k = 0; k < kMaxPrev; k++) p.prev_n[k] = GlslTextureUniform_Read(p.program, "Prev", k + 1);
  for (int k = 0; k < kMaxPasses; k++) {
    // Numbers the preset does not have are set to -1, replacing the zeroes from calloc.
    p.pass[k] = k < s->n ? GlslTextureUniform_Read(p.program, "Pass", k) : GlslTextureUniform();
    p.pass_prev[k] = k < s->n ? GlslTextureUniform_Read(p.program, "PassPrev", k) : GlslTextureUniform();
  }
  int t = 0;
  for (GlslTexture* tex = s->texture; tex; tex = tex->next, t++) p.lut[t] = glGetUniformLocation(p.program, tex->name);
  // Entries past the last texture must not be left at 0, a valid location.
  for (; t < kMaxTextures; t++) p.lut[t] = -1;
  for (GlslParam* param = s->param; param; param = param->next)
    param->location[i] = glGetUniformLocation(p.program, param->name);
  // Prev needs one old frame and PrevN needs N + 1: a program sampling Prev2 (k = 1) needs 3. Only
  // samplers count, and the deepest pass decides for the whole preset.
  int needed = p.prev.texture >= 0 ? 1 : 0;
  for (int k = 0; k < kMaxPrev; k++)
    if (p.prev_n[k].texture >= 0 && k + 2 > needed) needed = k + 2;
  if (needed > s->history_depth) s->history_depth = needed;
}

// Reads, compiles and links one pass. On failure, whatever was created stays in the record for
// GlslShader_Destroy to delete.
bool build_pass(GlslShader* s, int i, const char* folder_path) {
  GlslPass& p = s->pass[i];
  if (!p.path) {
    fprintf(stderr, "shader%d attribute missing\n", i - 1);
    return false;
  }
  char* source_path = ReplaceFilenameWithNewPath(folder_path, p.path);
  ByteArray source = {};
  // Fresh for each pass: the limit holds for one pass's source with its includes, not for the
  // whole preset.
  size_t budget = kGlslMaxSourceBytes;
  bool read_ok = GlslShader_ReadShaderFile(s, source_path, &source, 0, &budget);
  free(source_path);
  if (!read_ok || source.size == 0) {
    // A failed read has already printed its own message; this one covers a source that came out
    // empty.
    if (read_ok) fprintf(stderr, "Couldn't read shader in file '%s'\n", p.path);
    ByteArray_Destroy(&source);
    return false;
  }
  p.program = glCreateProgram();
  bool ok = GlslPass_Compile(&p, GL_VERTEX_SHADER, source.data, source.size) &&
            GlslPass_Compile(&p, GL_FRAGMENT_SHADER, source.data, source.size);
  ByteArray_Destroy(&source);
  if (!ok) return false;
  glLinkProgram(p.program);
  GLint linked = 0;
  glGetProgramiv(p.program, GL_LINK_STATUS, &linked);
  char log[256] = {};
  glGetProgramInfoLog(p.program, sizeof(log), nullptr, log);
  if (!linked || log[0]) fprintf(stderr, "%s linking shader in file '%s':\n%s\n", linked ? "While" : "Error", p.path, log);
  if (!linked) return false;
  glGenFramebuffers(1, &p.fbo);
  // Just a name for now; the render gives it storage once the sizes are known.
  glGenTextures(1, &p.output.id);
  return true;
}

// "assets/shaders/..." is looked up beside the program first, so a preset chosen in the
// launcher works whatever the working directory.
char* resolve_preset_path(const char* path) {
  // The result is malloc'd and the caller frees it. If there is no regular file of that name
  // beside the program, the path is returned as given, relative to the working directory.
  if (SkipPrefix(path, "assets/shaders/")) {
    if (char* base = SDL_GetBasePath()) {
      size_t length = strlen(base) + strlen(path) + 1;
      char* full = static_cast<char*>(malloc(length));
      if (full) snprintf(full, length, "%s%s", base, path);
      SDL_free(base);
      if (full) {
        // Looked at, not opened: opening a pipe under that name would wait for a writer.
        struct stat info;
        if (stat(full, &info) == 0 && S_ISREG(info.st_mode)) return full;
        free(full);
      }
    }
  }
  char* copy = nullptr;
  StrSet(&copy, path);
  return copy;
}

}  // namespace

static GlslSizeLimit limit_of(const GlslShader* s);

// Returns null on any failure, after a message for a preset it could not load. A null output skips
// the per-pass size check and leaves the default limits in force.
GlslShader* GlslShader_CreateFromFile(const char* requested, const GlslOutput* output) {
  if (!requested) return nullptr;
  char* path = resolve_preset_path(requested);
  GlslShader* s = static_cast<GlslShader*>(calloc(1, sizeof(GlslShader)));
  if (!s || !path) {
    free(path);
    free(s);
    return nullptr;
  }
  size_t length = strlen(path);
  const char* folder_path = path;  // relative names resolve against this file's folder
  bool ok = true;
  // A lone shader file becomes a preset of one pass, with the same defaults read_preset gives.
  if (length > 4 && strcmp(path + length - 5, ".glsl") == 0) {
    s->n = 1;
    s->pass = static_cast<GlslPass*>(calloc(2, sizeof(GlslPass)));
    ok = s->pass != nullptr;
    if (ok) {
      for (int i = 0; i < 2; i++) {
        s->pass[i].scale_x = s->pass[i].scale_y = 1.0f;
        s->pass[i].wrap_mode = GL_CLAMP_TO_BORDER;
      }
      StrSet(&s->pass[1].path, path);
      // The source path is already complete here, so there is no folder to resolve it against.
      folder_path = "";
    }
  } else if (!read_preset(s, path)) {
    fprintf(stderr, "Unable to read file '%s'\n", path);
    ok = false;
  }
  if (ok && output) {
    double width = 0, height = 0;
    if (int pass = GlslShader_FirstPassBeyond(s, *output, &width, &height)) {
      // pass is a record number; one less is the number the preset file uses.
      fprintf(stderr, "Refusing shader preset '%s': pass %d would need a %.0fx%.0f framebuffer; at most %dx%d fits this window\n",
              path, pass - 1, width, height, output->limit.width, output->limit.height);
      ok = false;
    }
  }
  // Lookup images count with the framebuffers: four copies of a small file that decodes to
  // 16000 x 16000 took gigabytes and seconds before the first frame.
  if (ok) s->lookup_bytes = GlslShader_LookupBytes(s, path);
  // Without an output the framebuffers cannot be sized, so only the lookup textures are held
  // against the default budget.
  const GlslSizeLimit memory = output ? output->limit : limit_of(s);
  if (ok && memory.total_bytes > 0) {
    const double framebuffers = output ? GlslShader_FramebufferBytes(s, *output) : 0.0;
    const double bytes = framebuffers + s->lookup_bytes;
    if (bytes > memory.total_bytes && s->lookup_bytes == 0) {
      fprintf(stderr, "Refusing shader preset '%s': its framebuffers would need %.0f MiB together; at most %.0f MiB fits this window\n",
              path, std::ceil(bytes / 1048576.0), std::floor(memory.total_bytes / 1048576.0));
      ok = false;
    } else if (bytes > memory.total_bytes) {
      fprintf(stderr,
              "Refusing shader preset '%s': its framebuffers and lookup textures would need %.0f MiB together (%.0f MiB "
              "of lookup textures); at most %.0f MiB fits this window\n",
              path, std::ceil(bytes / 1048576.0), std::ceil(s->lookup_bytes / 1048576.0),
              std::floor(memory.total_bytes / 1048576.0));
      ok = false;
    }
  }
  if (ok && output) s->limit = output->limit;
  // Stops at the first pass that fails.
  for (int i = 1; ok && i <= s->n; i++) ok = build_pass(s, i, folder_path);
  if (ok) {
    for (GlslTexture* t = s->texture; t; t = t->next) load_lookup_texture(t, path);
    for (GlslParam* p = s->param; p; p = p->next) p->value = p->value < p->minimum ? p->minimum : std::fmin(p->value, p->maximum);
    for (int i = 1; i <= s->n; i++) lookup_locations(s, i);
    glUseProgram(0);
    // Placeholder textures for the slots the first renders hand out. With depth 2 these are slots
    // 7 and 6: frame 0 gives back slot 6, frame 1 slot 7, and frame 2 slot 0, which holds frame 0.
    // Their width stays 0, which tells a render there is no picture in them yet.
    for (int k = 0; k < s->history_depth; k++) glGenTextures(1, &s->history[kHistorySlots - 1 - k].id);
    glGenBuffers(1, &s->buffer);
    glBindBuffer(GL_ARRAY_BUFFER, s->buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kTexCoords), kTexCoords, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glGenVertexArrays(1, &s->vao);
  }
  free(path);
  if (!ok) {
    // Copes with any stage of construction, since ids and pointers not yet set are zero.
    GlslShader_Destroy(s);
    return nullptr;
  }
  return s;
}

// Parses only: no GL call is made and no shader source is read, so parameters have just the
// preset's values. The caller destroys the result.
GlslShader* GlslShader_ReadPresetFile(const char* path) {
  GlslShader* s = static_cast<GlslShader*>(calloc(1, sizeof(GlslShader)));
  if (!s || !path) {
    free(s);
    return nullptr;
  }
  if (!read_preset(s, path)) {
    GlslShader_Destroy(s);
    return nullptr;
  }
  return s;
}

// Issues GL calls only for ids that exist, so a preset that was merely read can be destroyed
// without a context.
void GlslShader_Destroy(GlslShader* s) {
  if (!s) return;
  for (int i = 0; s->pass && i <= s->n; i++) {
    GlslPass& p = s->pass[i];
    // Record 0 holds the caller's frame, whose texture is not this object's to delete.
    if (i > 0) {
      if (p.program) glDeleteProgram(p.program);
      if (p.fbo) glDeleteFramebuffers(1, &p.fbo);
      if (p.output.id) glDeleteTextures(1, &p.output.id);
    }
    free(p.path);
  }
  free(s->pass);
  while (GlslParam* p = s->param) {
    s->param = p->next;
    free(p->name);
    free(p);
  }
  while (GlslTexture* t = s->texture) {
    s->texture = t->next;
    if (t->id) glDeleteTextures(1, &t->id);
    free(t->name);
    free(t->path);
    free(t);
  }
  // These include frames the caller uploaded: a render with history takes the frame's texture and
  // gives another one back.
  for (GlTexture& h : s->history)
    if (h.id) glDeleteTextures(1, &h.id);
  if (s->buffer) glDeleteBuffers(1, &s->buffer);
  if (s->vao) glDeleteVertexArrays(1, &s->vao);
  free(s);
}

static uint16_t size16(double v) {
  // Written this way round so that NaN gives 0 as well as zero and negative sizes.
  if (!(v > 0)) return 0;
  return v > 16384 ? 16384 : uint16_t(v);
}

// What a pass asks for along one axis, before any limit.
static double pass_extent(uint8_t type, float factor, int viewport, double source, bool last) {
  // Fractions are cut off: a source of 225 at factor 1.5 gives 337. Absolute takes the factor
  // itself as the size.
  switch (type) {
    case kScaleViewport: return std::trunc(double(viewport) * factor);
    case kScaleAbsolute: return std::trunc(double(factor));
    case kScaleSource: return std::trunc(source * factor);
    default: return last ? double(viewport) : std::trunc(source * factor);
  }
}

static constexpr int kDefaultPassSide = 2048;
static constexpr int kBudgetMinSide = 1024;

static double preset_budget(int drawable_width, int drawable_height) {
  // Small windows count as 1024 a side, so an 800 x 600 window is budgeted like 1024 x 1024, or
  // 4194304 bytes a picture. Doubles keep the product from overflowing.
  const double w = drawable_width > kBudgetMinSide ? drawable_width : kBudgetMinSide;
  const double h = drawable_height > kBudgetMinSide ? drawable_height : kBudgetMinSide;
  return double(kGlslPresetBudgetPictures) * w * h * 4.0;
}

// Each side may be twice the window's, at least 2048, and at most what the driver and 16384 allow:
// 1920 x 1080 gives 3840 x 2160, while a side of 800 gives 2048. A max_texture_size of 0 or less
// sets no cap.
GlslSizeLimit GlslShader_SizeLimit(int drawable_width, int drawable_height, int max_texture_size) {
  auto side = [&](int drawable) {
    long long v = 2LL * (drawable > 0 ? drawable : 0);
    if (v < kDefaultPassSide) v = kDefaultPassSide;
    if (max_texture_size > 0 && v > max_texture_size) v = max_texture_size;
    return v > 16384 ? 16384 : int(v);
  };
  return {side(drawable_width), side(drawable_height), preset_budget(drawable_width, drawable_height)};
}

void GlslShader_SetSizeLimit(GlslShader* s, GlslSizeLimit limit) {
  // Takes effect at the next render; a limit with a zero side brings the defaults back.
  if (s) s->limit = limit;
}

static GlslSizeLimit limit_of(const GlslShader* s) {
  // Both sides must be set for the stored limit to count; otherwise it is 2048 x 2048 with the
  // budget of the smallest window.
  const bool set = s->limit.width > 0 && s->limit.height > 0;
  return {set ? s->limit.width : kDefaultPassSide, set ? s->limit.height : kDefaultPassSide,
          set ? s->limit.total_bytes : preset_budget(0, 0)};
}

// What one pixel of a pass's output holds, by the format a render gives it.
static double bytes_per_pixel(const GlslPass& p) { return !p.srgb_framebuffer && p.float_framebuffer ? 16.0 : 4.0; }

// The framebuffer passes' bytes for a frame and a rectangle, every pass held to the limit's sides
// and stored at 16 bits a side, exactly as a render sizes them.
static double held_chain_bytes(const GlslShader* s, double frame_width, double frame_height, int viewport_width,
                               int viewport_height, const GlslSizeLimit& limit) {
  // Each pass's held size is the source of the next. A 256 x 224 frame at source scale 2 makes 512
  // x 448, or 917504 bytes at four bytes a pixel.
  double source_width = frame_width, source_height = frame_height, total = 0;
  for (int i = 1; i < s->n; i++) {  // the last pass draws into the window
    const GlslPass& p = s->pass[i];
    double w = pass_extent(p.scale_type_x, p.scale_x, viewport_width, source_width, false);
    double h = pass_extent(p.scale_type_y, p.scale_y, viewport_height, source_height, false);
    if (w > limit.width) w = limit.width;
    if (h > limit.height) h = limit.height;
    source_width = size16(w);
    source_height = size16(h);
    total += source_width * source_height * bytes_per_pixel(p);
  }
  return total;
}

// The lookup part is worked out in GlslShader_CreateFromFile, so it is 0 for a shader that was
// only read from its preset.
double GlslShader_MemoryBytes(const GlslShader* s, const GlslOutput& output) {
  return s ? GlslShader_FramebufferBytes(s, output) + s->lookup_bytes : 0;
}

double GlslShader_FramebufferBytes(const GlslShader* s, const GlslOutput& output) {
  if (!s) return 0;
  // Only the sides matter for this sum; the total of the limit is left at 0 because
  // held_chain_bytes does not use it.
  const bool set = output.limit.width > 0 && output.limit.height > 0;
  const GlslSizeLimit limit = {set ? output.limit.width : kDefaultPassSide, set ? output.limit.height : kDefaultPassSide,
                               0};
  return held_chain_bytes(s, output.frame_width, output.frame_height, output.viewport_width, output.viewport_height,
                          limit);
}

// Returns the record number of the first framebuffer pass that asks for more than the limit, or 0
// when all fit; width and height are written only in the first case. Unlike held_chain_bytes, it
// carries the sizes on unclamped, so it judges what the preset really asks for.
int GlslShader_FirstPassBeyond(const GlslShader* s, const GlslOutput& output, double* width, double* height) {
  double source_width = output.frame_width, source_height = output.frame_height;
  for (int i = 1; s && i < s->n; i++) {  // the last pass draws into the window
    const GlslPass& p = s->pass[i];
    const double w = pass_extent(p.scale_type_x, p.scale_x, output.viewport_width, source_width, false);
    const double h = pass_extent(p.scale_type_y, p.scale_y, output.viewport_height, source_height, false);
    if (w > output.limit.width || h > output.limit.height) {
      *width = w;
      *height = h;
      return i;
    }
    // A negative factor must not turn positive again in the next pass.
    source_width = w > 0 ? w : 0;
    source_height = h > 0 ? h : 0;
  }
  return 0;
}

// Resolves paths as load_lookup_texture does, so both look at the same files. An image that is
// missing or not a PNG adds nothing.
double GlslShader_LookupBytes(const GlslShader* s, const char* preset_path) {
  double total = 0;
  for (const GlslTexture* t = s ? s->texture : nullptr; t; t = t->next) {
    if (!t->path) continue;
    char* path = ReplaceFilenameWithNewPath(preset_path ? preset_path : "", t->path);
    size_t length = 0;
    uint8_t* file = read_lookup_file(path, &length);
    free(path);
    int width = 0, height = 0, channels = 0;
    // The header alone: nothing is decoded to find the size.
    if (file && has_png_signature(file, length) && length <= size_t(INT32_MAX) &&
        stbi_info_from_memory(file, int(length), &width, &height, &channels)) {
      const double bytes = double(width) * double(height) * 4.0;  // uploaded as RGBA8
      // The smaller levels add a quarter, a sixteenth and so on, about a third in all: a 512 x 512
      // image takes 1048576 bytes, or about 1398101 with mipmaps.
      total += t->mipmap ? bytes * 4.0 / 3.0 : bytes;
    }
    free(file);
  }
  return total;
}

bool GlslShader_Render(GlslShader* s, GlTexture* frame, int x, int y, int width, int height) {
  const GlslSizeLimit limit = limit_of(s);
  // Checked on every render because the frame and window can change after the load. Returning here
  // leaves the GL state and the caller's frame untouched.
  if (limit.total_bytes > 0 &&
      held_chain_bytes(s, frame->width, frame->height, width, height, limit) + s->lookup_bytes > limit.total_bytes)
    return false;
  s->pass[0].output = *frame;
  // The last pass draws into the framebuffer found here, and the caller gets both bindings back at
  // the end.
  GLint previous_fbo = 0, previous_vao = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous_fbo);
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &previous_vao);
  glBindVertexArray(s->vao);
  glBindBuffer(GL_ARRAY_BUFFER, s->buffer);
  for (int i = 1; i <= s->n; i++) {
    GlslPass& p = s->pass[i];
    const GlslPass& prev = s->pass[i - 1];
    bool last = i == s->n;
    // A framebuffer pass is held to the limit whatever the preset asks once the window has
    // shrunk or the frame grown since the load; the last pass only reports its size.
    double w = pass_extent(p.scale_type_x, p.scale_x, width, prev.output.width, last);
    double h = pass_extent(p.scale_type_y, p.scale_y, height, prev.output.height, last);
    if (!last) {
      if (w > limit.width) w = limit.width;
      if (h > limit.height) h = limit.height;
    }
    // Stored because the next pass, the size uniforms and GlslShader_PassOutputSize read it.
    p.output.width = size16(w);
    p.output.height = size16(h);
    bool srgb_on = false;
    if (last) {
      glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fbo));
      glViewport(x, y, width, height);
    } else {
      glBindTexture(GL_TEXTURE_2D, p.output.id);
      // sRGB wins when both flags are set; bytes_per_pixel has to follow the same order.
      if (p.srgb_framebuffer) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, p.output.width, p.output.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
        // Makes GL encode colours as they are written; switched off after the draw so that it does
        // not reach the next pass.
        glEnable(GL_FRAMEBUFFER_SRGB);
        srgb_on = true;
      } else if (p.float_framebuffer) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, p.output.width, p.output.height, 0, GL_RGBA, GL_FLOAT, nullptr);
      } else {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.output.width, p.output.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     nullptr);
      }
      glViewport(0, 0, p.output.width, p.output.height);
      glBindFramebuffer(GL_FRAMEBUFFER, p.fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, p.output.id, 0);
    }
    glActiveTexture(GL_TEXTURE0);
    // The filter and wrap mode below are set on the input texture: a pass's keys govern how it
    // reads, not how its own output is read.
    glBindTexture(GL_TEXTURE_2D, prev.output.id);
    // The preset's choice comes first. Without one, the last pass follows the user's
    // LinearFiltering setting and the others use nearest.
    GLint filter = p.filter ? p.filter : (last && g_config.LinearFiltering) ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    p.mipmap_input ? (filter == GL_LINEAR ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST) : filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, p.wrap_mode);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, p.wrap_mode);
    // Regenerated at every render, as the input has new contents each time.
    if (p.mipmap_input) glGenerateMipmap(GL_TEXTURE_2D);
    glUseProgram(p.program);
    // The last pass reads its textures through set B, which turns the picture upright for the
    // window.
    RenderCtx ctx = {0, last ? uintptr_t(32) : uintptr_t(0), 0, {}};
    RenderCtx_SetGlslTextureUniform(&ctx, p.input, prev.output);
    if (p.output_size >= 0) glUniform2f(p.output_size, float(p.output.width), float(p.output.height));
    if (p.frame_count >= 0)
      glUniform1i(p.frame_count, GLint(p.frame_count_mod ? s->frame_counter % uint32_t(p.frame_count_mod) : s->frame_counter));
    if (p.frame_direction >= 0) glUniform1i(p.frame_direction, 1);
    set_attribute(&ctx, p.lut_tex_coord, ctx.offset);
    // Positions come from set A in every pass, whichever set the texture coordinates use.
    set_attribute(&ctx, p.vertex_coord, 0);
    RenderCtx_SetGlslTextureUniform(&ctx, p.orig, s->pass[0].output);
    for (int j = 0; j < s->history_depth; j++) {
      // j = 0 is the frame before this one: at counter 10 it is slot 1, and j = 1 is slot 0.
      const GlTexture& h = s->history[(s->frame_counter - 1 - uint32_t(j)) % kHistorySlots];
      // Empty in the first frames, when the slot holds a placeholder or nothing.
      if (h.width == 0) continue;
      RenderCtx_SetGlslTextureUniform(&ctx, j == 0 ? p.prev : p.prev_n[j - 1], h);
    }
    int t = 0;
    for (GlslTexture* tex = s->texture; tex; tex = tex->next, t++) {
      if (p.lut[t] < 0) continue;
      glActiveTexture(GL_TEXTURE0 + ctx.unit);
      glBindTexture(GL_TEXTURE_2D, tex->id);
      glUniform1i(p.lut[t], GLint(ctx.unit));
      ctx.unit++;
    }
    // Only passes already drawn in this render are offered.
    for (int k = 1; k < i; k++) RenderCtx_SetGlslTextureUniform(&ctx, p.pass[k], s->pass[k].output);
    // Counts backwards: in record 4, PassPrev1 is the output of record 3 and PassPrev3 that of
    // record 1.
    for (int k = 1; k < i; k++) RenderCtx_SetGlslTextureUniform(&ctx, p.pass_prev[k], s->pass[i - k].output);
    for (GlslParam* param = s->param; param; param = param->next)
      if (param->location[i] >= 0) glUniform1f(param->location[i], param->value);
    // The next pass binds and sizes its textures on the active unit, which must be unit 0 again.
    glActiveTexture(GL_TEXTURE0);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // The next program may place its attributes elsewhere, and arrays left enabled would stay in
    // the shared vertex array.
    for (int a = 0; a < ctx.attrib_count; a++) glDisableVertexAttribArray(GLuint(ctx.attribs[a]));
    if (srgb_on) glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous_fbo));
  glUseProgram(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindVertexArray(GLuint(previous_vao));
  if (s->history_depth > 0) {
    // The ring takes over the frame's texture, and the caller gets the oldest in exchange. At
    // depth 2 and counter 10, frame 10 goes into slot 2 and slot 0, holding frame 8, is handed
    // out; frames 9 and 10 remain. The texture handed out may be a placeholder of size 0, so the
    // caller must size it when uploading.
    s->history[s->frame_counter % kHistorySlots] = *frame;
    GlTexture& oldest = s->history[(s->frame_counter - uint32_t(s->history_depth)) % kHistorySlots];
    *frame = oldest;
    // Cleared so that the texture has one owner; otherwise GlslShader_Destroy would delete the one
    // the caller now holds.
    oldest = {0, 0, 0};
  }
  // Advanced last, as the slot arithmetic above relies on the number of the frame just drawn.
  s->frame_counter++;
  return true;
}

int GlslShader_PassCount(const GlslShader* s) { return s ? s->n : 0; }
int GlslShader_HistoryDepth(const GlslShader* s) { return s ? s->history_depth : 0; }

// Gives the value the passes receive, already clamped for a shader from GlslShader_CreateFromFile.
// On false, *value is left alone.
bool GlslShader_ParameterValue(const GlslShader* s, const char* name, float* value) {
  for (GlslParam* p = s ? s->param : nullptr; p; p = p->next)
    if (strcmp(p->name, name) == 0) {
      *value = p->value;
      return true;
    }
  return false;
}

// pass is a record number from 1. The sizes are those of the latest render, 0 x 0 before the first
// one or for a number out of range.
void GlslShader_PassOutputSize(const GlslShader* s, int pass, int* width, int* height) {
  *width = *height = 0;
  if (!s || pass < 1 || pass > s->n) return;
  *width = s->pass[pass].output.width;
  *height = s->pass[pass].output.height;
}

// The shader keeps ownership of the texture; 0 means no such name, or a preset whose images were
// not loaded.
uint32_t GlslShader_LookupTexture(const GlslShader* s, const char* name) {
  for (GlslTexture* t = s ? s->texture : nullptr; t; t = t->next)
    if (strcmp(t->name, name) == 0) return t->id;
  return 0;
}
