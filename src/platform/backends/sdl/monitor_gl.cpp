// The window's OpenGL drawing. See monitor_gl.h; the shaders are machine/crt.glsl.
//
// Every GL function is looked up by name, so the program links no GL library and runs (with the
// window's surface instead) where none is installed. Only calls that GLES 2 has too are used, and
// the shaders are compiled as GLSL 1.20 or GLSL ES 1.00, whichever the context speaks.
#include "platform/backends/sdl/monitor_gl.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/machine/crt.h"

namespace platform::sdl::gl {
namespace {

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif

// One pointer per GL entry point, filled by loadFunctions through the caller's lookup. start fails
// unless every slot is found, so code that runs after a successful start can call any of them
// without checking for null.
struct Functions {
    PFNGLACTIVETEXTUREPROC ActiveTexture;
    PFNGLATTACHSHADERPROC AttachShader;
    PFNGLBINDATTRIBLOCATIONPROC BindAttribLocation;
    PFNGLBINDBUFFERPROC BindBuffer;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer;
    PFNGLBINDTEXTUREPROC BindTexture;
    PFNGLBUFFERDATAPROC BufferData;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus;
    PFNGLCLEARPROC Clear;
    PFNGLCLEARCOLORPROC ClearColor;
    PFNGLCOMPILESHADERPROC CompileShader;
    PFNGLCREATEPROGRAMPROC CreateProgram;
    PFNGLCREATESHADERPROC CreateShader;
    PFNGLDELETEBUFFERSPROC DeleteBuffers;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers;
    PFNGLDELETEPROGRAMPROC DeleteProgram;
    PFNGLDELETESHADERPROC DeleteShader;
    PFNGLDELETETEXTURESPROC DeleteTextures;
    PFNGLDISABLEPROC Disable;
    PFNGLDRAWARRAYSPROC DrawArrays;
    PFNGLENABLEVERTEXATTRIBARRAYPROC EnableVertexAttribArray;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D;
    PFNGLGENBUFFERSPROC GenBuffers;
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers;
    PFNGLGENTEXTURESPROC GenTextures;
    PFNGLGETPROGRAMINFOLOGPROC GetProgramInfoLog;
    PFNGLGETPROGRAMIVPROC GetProgramiv;
    PFNGLGETSHADERINFOLOGPROC GetShaderInfoLog;
    PFNGLGETSHADERIVPROC GetShaderiv;
    PFNGLGETSTRINGPROC GetString;
    PFNGLGETUNIFORMLOCATIONPROC GetUniformLocation;
    PFNGLLINKPROGRAMPROC LinkProgram;
    PFNGLPIXELSTOREIPROC PixelStorei;
    PFNGLREADPIXELSPROC ReadPixels;
    PFNGLSHADERSOURCEPROC ShaderSource;
    PFNGLTEXIMAGE2DPROC TexImage2D;
    PFNGLTEXPARAMETERIPROC TexParameteri;
    PFNGLTEXSUBIMAGE2DPROC TexSubImage2D;
    PFNGLUNIFORM1FPROC Uniform1f;
    PFNGLUNIFORM1IPROC Uniform1i;
    PFNGLUNIFORM2FPROC Uniform2f;
    PFNGLUNIFORM4FPROC Uniform4f;
    PFNGLUSEPROGRAMPROC UseProgram;
    PFNGLVERTEXATTRIBPOINTERPROC VertexAttribPointer;
    PFNGLVIEWPORTPROC Viewport;
};

// Each uniform location stays -1 when the linked part does not declare that uniform. GL ignores
// uniform calls at location -1, so every program can share this one layout even though only some
// parts use the look's uniforms.
struct Program {
    GLuint id = 0;
    GLint picture = -1, source = -1, box = -1;
    // The look's and the sharp picture's own.
    GLint glow = -1, lines = -1, sharpness = -1, fade = -1, beam = -1, mask = -1, glowShare = -1, whole = -1;
};

// The module's only state, held in S. start and stop both reset it to defaults, and every public
// function returns early until started is true.
struct State {
    Functions f{};
    bool started = false;
    bool es = false;            // GLSL ES 1.00 rather than GLSL 1.20
    Program blocks, sharp, glow, crt;
    // False when GLOW or CRT fails to link, or when the glow framebuffer is incomplete. draw then
    // falls back to the blocks or sharp picture even when the look is asked for.
    bool crtReady = false;
    GLuint quad = 0;            // the four corners of clip space
    GLuint picture = 0;         // the picture's texture
    GLint pictureFilter = 0;    // its filter now: nearest for the look, bilinear for the sharp picture
    // The picture's size in texels. It is 0 when there is no picture, and setPicture compares
    // against it to skip rebuilding.
    int width = 0, height = 0;
    PictureFormat format = PictureFormat::Rgb565;
    GLuint glowTexture = 0;     // the glow, the picture's size, bilinear
    GLuint glowFramebuffer = 0;
};
State S;

// Bound to a_position in link before linking, and fed by drawQuad, so both always use this same
// slot.
constexpr GLuint PositionAttribute = 0;

// Stores the looked-up address cast to the slot's pointer type and reports whether the name was
// found.
template <typename T>
bool load(void* (*getProc)(const char*), const char* name, T& slot) {
    slot = reinterpret_cast<T>(getProc(name));
    return slot != nullptr;
}

// Every lookup runs while the table is built, whatever the earlier results, so missing names every
// absent function at once, joined by ", ". It returns true only when nothing was appended, which
// assumes the caller passes an empty string.
bool loadFunctions(void* (*getProc)(const char*), std::string& missing) {
    Functions& f = S.f;
    const struct {
        const char* name;
        bool ok;
    } Loaded[] = {
        {"glActiveTexture", load(getProc, "glActiveTexture", f.ActiveTexture)},
        {"glAttachShader", load(getProc, "glAttachShader", f.AttachShader)},
        {"glBindAttribLocation", load(getProc, "glBindAttribLocation", f.BindAttribLocation)},
        {"glBindBuffer", load(getProc, "glBindBuffer", f.BindBuffer)},
        {"glBindFramebuffer", load(getProc, "glBindFramebuffer", f.BindFramebuffer)},
        {"glBindTexture", load(getProc, "glBindTexture", f.BindTexture)},
        {"glBufferData", load(getProc, "glBufferData", f.BufferData)},
        {"glCheckFramebufferStatus", load(getProc, "glCheckFramebufferStatus", f.CheckFramebufferStatus)},
        {"glClear", load(getProc, "glClear", f.Clear)},
        {"glClearColor", load(getProc, "glClearColor", f.ClearColor)},
        {"glCompileShader", load(getProc, "glCompileShader", f.CompileShader)},
        {"glCreateProgram", load(getProc, "glCreateProgram", f.CreateProgram)},
        {"glCreateShader", load(getProc, "glCreateShader", f.CreateShader)},
        {"glDeleteBuffers", load(getProc, "glDeleteBuffers", f.DeleteBuffers)},
        {"glDeleteFramebuffers", load(getProc, "glDeleteFramebuffers", f.DeleteFramebuffers)},
        {"glDeleteProgram", load(getProc, "glDeleteProgram", f.DeleteProgram)},
        {"glDeleteShader", load(getProc, "glDeleteShader", f.DeleteShader)},
        {"glDeleteTextures", load(getProc, "glDeleteTextures", f.DeleteTextures)},
        {"glDisable", load(getProc, "glDisable", f.Disable)},
        {"glDrawArrays", load(getProc, "glDrawArrays", f.DrawArrays)},
        {"glEnableVertexAttribArray", load(getProc, "glEnableVertexAttribArray", f.EnableVertexAttribArray)},
        {"glFramebufferTexture2D", load(getProc, "glFramebufferTexture2D", f.FramebufferTexture2D)},
        {"glGenBuffers", load(getProc, "glGenBuffers", f.GenBuffers)},
        {"glGenFramebuffers", load(getProc, "glGenFramebuffers", f.GenFramebuffers)},
        {"glGenTextures", load(getProc, "glGenTextures", f.GenTextures)},
        {"glGetProgramInfoLog", load(getProc, "glGetProgramInfoLog", f.GetProgramInfoLog)},
        {"glGetProgramiv", load(getProc, "glGetProgramiv", f.GetProgramiv)},
        {"glGetShaderInfoLog", load(getProc, "glGetShaderInfoLog", f.GetShaderInfoLog)},
        {"glGetShaderiv", load(getProc, "glGetShaderiv", f.GetShaderiv)},
        {"glGetString", load(getProc, "glGetString", f.GetString)},
        {"glGetUniformLocation", load(getProc, "glGetUniformLocation", f.GetUniformLocation)},
        {"glLinkProgram", load(getProc, "glLinkProgram", f.LinkProgram)},
        {"glPixelStorei", load(getProc, "glPixelStorei", f.PixelStorei)},
        {"glReadPixels", load(getProc, "glReadPixels", f.ReadPixels)},
        {"glShaderSource", load(getProc, "glShaderSource", f.ShaderSource)},
        {"glTexImage2D", load(getProc, "glTexImage2D", f.TexImage2D)},
        {"glTexParameteri", load(getProc, "glTexParameteri", f.TexParameteri)},
        {"glTexSubImage2D", load(getProc, "glTexSubImage2D", f.TexSubImage2D)},
        {"glUniform1f", load(getProc, "glUniform1f", f.Uniform1f)},
        {"glUniform1i", load(getProc, "glUniform1i", f.Uniform1i)},
        {"glUniform2f", load(getProc, "glUniform2f", f.Uniform2f)},
        {"glUniform4f", load(getProc, "glUniform4f", f.Uniform4f)},
        {"glUseProgram", load(getProc, "glUseProgram", f.UseProgram)},
        {"glVertexAttribPointer", load(getProc, "glVertexAttribPointer", f.VertexAttribPointer)},
        {"glViewport", load(getProc, "glViewport", f.Viewport)},
    };
    for (const auto& entry : Loaded)
        if (!entry.ok) missing += (missing.empty() ? "" : ", ") + std::string(entry.name);
    return missing.empty();
}

// The source with its prelude: the language's version, a float precision where it has one, and
// the part of crt.glsl to compile.
std::string withPrelude(const char* part) {
    // An ES context needs a default float precision in fragment shaders: highp where the fragment
    // stage supports it, otherwise mediump. GLSL 1.20 only needs its version line.
    std::string text = S.es ? "#version 100\n#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\n"
                              "precision mediump float;\n#endif\n"
                            : "#version 120\n";
    // The define picks which part of crt.glsl is compiled: VERTEX, BLOCKS, SHARP, GLOW or CRT.
    text += "#define ";
    text += part;
    // Restarting the line count makes compiler messages point at lines of crt.glsl rather than
    // lines of the prelude.
    text += "\n#line 1\n";
    text += crt::shaderSource();
    return text;
}

// Returns the shader, or 0 with log set to "PART: message". The message is cut to what fits in 512
// bytes, and the failed shader is deleted.
GLuint compile(GLenum kind, const char* part, std::string& log) {
    const GLuint shader = S.f.CreateShader(kind);
    const std::string text = withPrelude(part);
    const char* source = text.c_str();
    S.f.ShaderSource(shader, 1, &source, nullptr);
    S.f.CompileShader(shader);
    GLint ok = GL_FALSE;
    S.f.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok == GL_TRUE) return shader;
    char text_log[512] = "";
    S.f.GetShaderInfoLog(shader, sizeof text_log, nullptr, text_log);
    log = std::string(part) + ": " + text_log;
    S.f.DeleteShader(shader);
    return 0;
}

// Every program pairs the shared VERTEX part with one fragment part. On failure log holds only the
// latest error, and no program or shader object is kept.
bool link(Program& program, const char* part, std::string& log) {
    const GLuint vertex = compile(GL_VERTEX_SHADER, "VERTEX", log);
    if (!vertex) return false;
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, part, log);
    if (!fragment) {
        S.f.DeleteShader(vertex);
        return false;
    }
    const GLuint id = S.f.CreateProgram();
    S.f.AttachShader(id, vertex);
    S.f.AttachShader(id, fragment);
    // The attribute binding takes effect at link time, so it must come before LinkProgram.
    S.f.BindAttribLocation(id, PositionAttribute, "a_position");
    S.f.LinkProgram(id);
    // Once linked, the program keeps the compiled code, so the shader objects are no longer needed
    // and are deleted either way.
    S.f.DeleteShader(vertex);
    S.f.DeleteShader(fragment);
    GLint ok = GL_FALSE;
    S.f.GetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char text_log[512] = "";
        S.f.GetProgramInfoLog(id, sizeof text_log, nullptr, text_log);
        log = std::string(part) + ": " + text_log;
        S.f.DeleteProgram(id);
        return false;
    }
    program.id = id;
    auto at = [id](const char* name) { return S.f.GetUniformLocation(id, name); };
    program.picture = at("u_picture");
    program.source = at("u_source");
    program.box = at("u_box");
    program.glow = at("u_glow");
    program.lines = at("u_lines");
    program.sharpness = at("u_sharpness");
    program.fade = at("u_fade");
    program.beam = at("u_beam");
    program.mask = at("u_mask");
    program.glowShare = at("u_glowShare");
    program.whole = at("u_whole");
    return true;
}

// Leaves the new texture bound to GL_TEXTURE_2D, with storage allocated but no contents until rows
// are uploaded or drawn. Clamping to the edge keeps bilinear samples at the border from wrapping
// to the opposite side.
GLuint makeTexture(GLint filter, GLint internalFormat, int width, int height, GLenum format, GLenum type) {
    GLuint texture = 0;
    S.f.GenTextures(1, &texture);
    S.f.BindTexture(GL_TEXTURE_2D, texture);
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    S.f.TexImage2D(GL_TEXTURE_2D, 0, internalFormat, width, height, 0, format, type, nullptr);
    return texture;
}

// The picture's texture (bound) filtered nearest or bilinear.
void filterPicture(GLint filter) {
    // Skips redundant state changes. This relies on pictureFilter matching the bound texture,
    // which setPicture ensures by making each new picture texture at GL_NEAREST.
    if (S.pictureFilter == filter) return;
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    S.f.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    S.pictureFilter = filter;
}

// Zeroes the handle, so calling it again, or on a texture never made, does nothing.
void deleteTexture(GLuint& texture) {
    if (texture) S.f.DeleteTextures(1, &texture);
    texture = 0;
}

void deletePictureObjects() {
    deleteTexture(S.picture);
    deleteTexture(S.glowTexture);
    if (S.glowFramebuffer) S.f.DeleteFramebuffers(1, &S.glowFramebuffer);
    S.glowFramebuffer = 0;
    // Zeroing the size keeps setPicture's unchanged-picture check from matching objects that are
    // now deleted.
    S.width = S.height = 0;
}

// Draws the box with the program in use.
void drawQuad() {
    // The four corners, drawn as a strip, cover the whole viewport, so the viewport the caller
    // sets decides where the picture lands.
    S.f.BindBuffer(GL_ARRAY_BUFFER, S.quad);
    S.f.VertexAttribPointer(PositionAttribute, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    S.f.EnableVertexAttribArray(PositionAttribute);
    S.f.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// The uniforms every program has, for the program in use.
void setCommon(const Program& program, float boxX, float boxY, float boxWidth, float boxHeight) {
    // Texture unit 0 always holds the picture. u_box gives the box in drawable pixels counted from
    // the bottom.
    S.f.Uniform1i(program.picture, 0);
    S.f.Uniform2f(program.source, static_cast<float>(S.width), static_cast<float>(S.height));
    S.f.Uniform4f(program.box, boxX, boxY, boxWidth, boxHeight);
}

}  // namespace

// Loads the functions, reads the shading language version, then links the required BLOCKS and
// SHARP programs; any failure there writes why and returns false. GLOW and CRT are optional: if
// they fail, only crtWhy is filled and start still succeeds, with the look off.
bool start(void* (*getProc)(const char*), char* why, size_t whySize, char* crtWhy, size_t crtWhySize) {
    // Calling start again first releases the earlier context's objects through the functions
    // already loaded.
    if (S.started) stop();
    S = State{};
    std::string missing;
    if (!loadFunctions(getProc, missing)) {
        std::snprintf(why, whySize, "OpenGL lacks %s", missing.c_str());
        return false;
    }
    const auto* version = reinterpret_cast<const char*>(S.f.GetString(GL_SHADING_LANGUAGE_VERSION));
    if (!version) {
        std::snprintf(why, whySize, "OpenGL has no shading language");
        return false;
    }
    // For example, a version string such as "OpenGL ES GLSL ES 1.00" sets es, which selects the
    // "#version 100" prelude.
    S.es = std::strstr(version, "OpenGL ES") != nullptr;
    std::string log;
    if (!link(S.blocks, "BLOCKS", log) || !link(S.sharp, "SHARP", log)) {
        std::snprintf(why, whySize, "the picture's shader did not compile: %s", log.c_str());
        return false;
    }
    // CRT is linked only when GLOW linked, and log describes whichever of the two failed.
    S.crtReady = link(S.glow, "GLOW", log) && link(S.crt, "CRT", log);
    // Cleared first so the caller sees an empty reason whenever the look is ready.
    if (crtWhySize > 0) crtWhy[0] = 0;
    if (!S.crtReady) std::snprintf(crtWhy, crtWhySize, "the monitor's shader did not compile: %s", log.c_str());
    // (-1,-1), (1,-1), (-1,1), (1,1): in strip order these make two triangles covering all of clip
    // space.
    static const float Corners[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};
    S.f.GenBuffers(1, &S.quad);
    S.f.BindBuffer(GL_ARRAY_BUFFER, S.quad);
    S.f.BufferData(GL_ARRAY_BUFFER, sizeof Corners, Corners, GL_STATIC_DRAW);
    // Rows of any width arrive packed.
    S.f.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Read-back rows are packed as well, matching the row size readPixels assumes.
    S.f.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Without dithering, the colors written are exactly those computed, so read-back pixels match
    // what was drawn.
    S.f.Disable(GL_DITHER);
    S.started = true;
    return true;
}

// Does nothing when size and format are unchanged and a texture exists; otherwise it rebuilds
// every picture object. Rgb565 rows are 2 bytes per pixel and the other format 4 bytes in BGRA
// order. The glow texture and framebuffer are made only while the look is ready.
void setPicture(int width, int height, PictureFormat format) {
    if (!S.started || (width == S.width && height == S.height && format == S.format && S.picture)) return;
    deletePictureObjects();
    S.width = width;
    S.height = height;
    S.format = format;
    S.pictureFilter = GL_NEAREST;
    S.picture = format == PictureFormat::Rgb565
                    ? makeTexture(GL_NEAREST, GL_RGB, width, height, GL_RGB, GL_UNSIGNED_SHORT_5_6_5)
                    : makeTexture(GL_NEAREST, GL_RGBA, width, height, GL_BGRA, GL_UNSIGNED_BYTE);
    if (!S.crtReady) return;
    S.glowTexture = makeTexture(GL_LINEAR, GL_RGBA, width, height, GL_RGBA, GL_UNSIGNED_BYTE);
    S.f.GenFramebuffers(1, &S.glowFramebuffer);
    S.f.BindFramebuffer(GL_FRAMEBUFFER, S.glowFramebuffer);
    S.f.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, S.glowTexture, 0);
    // If the glow texture cannot be rendered into, the look stays off until the next start.
    if (S.f.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) S.crtReady = false;
    // Back to the default framebuffer, so later drawing goes to the window.
    S.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
}

// pixels holds rows full rows of S.width pixels, packed tightly; for example, 320 wide in Rgb565
// is rows × 640 bytes. firstRow plus rows must stay within the picture's height.
void uploadRows(const void* pixels, int firstRow, int rows) {
    if (!S.started || !S.picture || rows <= 0) return;
    S.f.BindTexture(GL_TEXTURE_2D, S.picture);
    if (S.format == PictureFormat::Rgb565)
        S.f.TexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, S.width, rows, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, pixels);
    else
        S.f.TexSubImage2D(GL_TEXTURE_2D, 0, 0, firstRow, S.width, rows, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
}

// Clears the whole drawable to black, then takes one of three paths: the two-pass look; blocks
// when the box is a whole multiple of the picture both ways; or the sharp picture otherwise.
void draw(int drawableWidth, int drawableHeight, const PictureRect& box, bool crt) {
    if (!S.started) return;
    S.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    S.f.Viewport(0, 0, drawableWidth, drawableHeight);
    S.f.ClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    S.f.Clear(GL_COLOR_BUFFER_BIT);
    // With no picture or an empty box, only the black clear is shown.
    if (!S.picture || box.width <= 0 || box.height <= 0) return;
    const auto boxX = static_cast<float>(box.x);
    // For example, a drawable 600 high with a box at y 50 and 400 high gives a GL bottom edge of
    // 150.
    const auto boxY = static_cast<float>(drawableHeight - box.y - box.height);  // GL counts rows from the bottom
    const auto boxWidth = static_cast<float>(box.width), boxHeight = static_cast<float>(box.height);
    S.f.ActiveTexture(GL_TEXTURE0);
    S.f.BindTexture(GL_TEXTURE_2D, S.picture);
    if (crt && S.crtReady) {
        filterPicture(GL_NEAREST);
        // The glow first, into its texture at the picture's size.
        S.f.BindFramebuffer(GL_FRAMEBUFFER, S.glowFramebuffer);
        S.f.Viewport(0, 0, S.width, S.height);
        S.f.UseProgram(S.glow.id);
        // The glow pass covers the picture's own size with its box at the origin, one fragment per
        // texel.
        setCommon(S.glow, 0.0f, 0.0f, static_cast<float>(S.width), static_cast<float>(S.height));
        drawQuad();
        S.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
        S.f.Viewport(box.x, static_cast<GLint>(boxY), box.width, box.height);
        // The look's figures depend on both the picture's size and the box's size.
        const crt::Look look = crt::lookFor(S.width, S.height, box.width, box.height);
        S.f.UseProgram(S.crt.id);
        setCommon(S.crt, boxX, boxY, boxWidth, boxHeight);
        // The glow goes on unit 1, and unit 0 is made active again so later texture binds still
        // reach the picture.
        S.f.ActiveTexture(GL_TEXTURE1);
        S.f.BindTexture(GL_TEXTURE_2D, S.glowTexture);
        S.f.ActiveTexture(GL_TEXTURE0);
        S.f.Uniform1i(S.crt.glow, 1);
        S.f.Uniform1f(S.crt.lines, static_cast<float>(look.lines));
        S.f.Uniform1f(S.crt.sharpness, look.edgeSharpness);
        S.f.Uniform1f(S.crt.fade, look.fade);
        S.f.Uniform2f(S.crt.beam, crt::BeamWidthDark, crt::BeamWidthGrowth);
        S.f.Uniform1f(S.crt.mask, crt::MaskStrength);
        S.f.Uniform1f(S.crt.glowShare, crt::GlowShare);
        drawQuad();
        return;
    }
    S.f.Viewport(box.x, static_cast<GLint>(boxY), box.width, box.height);
    // For example, 320×200 in a 960×600 box divides evenly both ways and takes the
    // nearest-filtered blocks; in a 640×480 box, 480 % 200 is not 0, so it takes the sharp path.
    if (box.width % S.width == 0 && box.height % S.height == 0) {
        filterPicture(GL_NEAREST);
        S.f.UseProgram(S.blocks.id);
        setCommon(S.blocks, boxX, boxY, boxWidth, boxHeight);
        drawQuad();
        return;
    }
    filterPicture(GL_LINEAR);
    S.f.UseProgram(S.sharp.id);
    setCommon(S.sharp, boxX, boxY, boxWidth, boxHeight);
    // Scaled up by the whole multiple that fits first: sharp blocks, smoothed only at their edges.
    const float wholeX = static_cast<float>(box.width >= S.width ? box.width / S.width : 1);
    const float wholeY = static_cast<float>(box.height >= S.height ? box.height / S.height : 1);
    S.f.Uniform2f(S.sharp.whole, wholeX, wholeY);
    drawQuad();
}

void readPixels(int drawableHeight, const PictureRect& box, uint8_t* rgba) {
    if (!S.started) return;
    S.f.BindFramebuffer(GL_FRAMEBUFFER, 0);
    const GLint bottom = drawableHeight - box.y - box.height;
    const size_t row = static_cast<size_t>(box.width) * 4;
    S.f.ReadPixels(box.x, bottom, box.width, box.height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // GL's first row is the bottom one.
    std::string swap(row, '\0');
    // Swaps rows pairwise from the outside in; with an odd height the middle row stays where it
    // is.
    for (int y = 0; y < box.height / 2; ++y) {
        uint8_t* a = rgba + static_cast<size_t>(y) * row;
        uint8_t* b = rgba + static_cast<size_t>(box.height - 1 - y) * row;
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
}

// Deletes the picture objects, any linked programs and the quad buffer, then resets S so started
// is false. Calling it when not started does nothing.
void stop() {
    if (!S.started) return;
    deletePictureObjects();
    // A program whose link never succeeded still has id 0 and is skipped.
    for (Program* program : {&S.blocks, &S.sharp, &S.glow, &S.crt})
        if (program->id) S.f.DeleteProgram(program->id);
    if (S.quad) S.f.DeleteBuffers(1, &S.quad);
    S = State{};
}

}  // namespace platform::sdl::gl
