// platform/gl_loader.h
//
// The OpenGL 3.3 core functions the program calls, looked up through SDL once a context is
// current. The program never links the GL library: SDL loads it with the window, and every call
// goes through a pointer filled here. Code that draws with GL includes this header (never
// <GL/gl.h>) and calls the functions by their usual names.
#pragma once
#include <GL/glcorearb.h>

// Holds the single list of GL entry points as pairs of pointer type and name, which a caller
// expands by passing a macro as X. This header expands it to declare the pointers, and
// gl_loader.cpp expands it twice more, to define them as null and to look them up, so the three
// cannot drift apart. A new function needs an entry here and an alias in the block below. Every
// entry is mandatory: one that SDL cannot find makes gl_loader_load return false, and list order
// decides which missing name is reported. The type must fit the function, since the lookup casts
// to it unchecked.
#define QF_GL_FUNCTIONS(X)                                                       \
  X(PFNGLGETSTRINGPROC, glGetString)                                             \
  X(PFNGLGETINTEGERVPROC, glGetIntegerv)                                         \
  X(PFNGLGETERRORPROC, glGetError)                                               \
  X(PFNGLVIEWPORTPROC, glViewport)                                               \
  X(PFNGLCLEARPROC, glClear)                                                     \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                           \
  X(PFNGLENABLEPROC, glEnable)                                                   \
  X(PFNGLDISABLEPROC, glDisable)                                                 \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                                             \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                           \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                           \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                         \
  X(PFNGLFINISHPROC, glFinish)                                                   \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                                         \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                   \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                                         \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                     \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                           \
  X(PFNGLTEXSUBIMAGE2DPROC, glTexSubImage2D)                                     \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                     \
  X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                   \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                           \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                     \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                           \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                           \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                 \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                           \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                 \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                         \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                 \
  X(PFNGLDISABLEVERTEXATTRIBARRAYPROC, glDisableVertexAttribArray)               \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                       \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                       \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                     \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                         \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                               \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                       \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                     \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                       \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                         \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                       \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                             \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                     \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                           \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                           \
  X(PFNGLGETATTRIBLOCATIONPROC, glGetAttribLocation)                             \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                             \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                                             \
  X(PFNGLUNIFORM2FPROC, glUniform2f)                                             \
  X(PFNGLUNIFORM4FPROC, glUniform4f)                                             \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                               \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                           \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                 \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                       \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)

// Pasting with ## turns the entry X(PFNGLCLEARPROC, glClear) into "extern PFNGLCLEARPROC
// qf_glClear;". The prefix gives the pointer a name distinct from the GL library's own symbol. A
// macro passed to the list should use name only next to # or ##, because those operators take the
// argument before macro expansion. Once the aliases below are defined, a plain use of name would
// yield qf_glClear instead of glClear, and a lookup string built from that would ask SDL for a
// function GL does not have.
#define QF_GL_DECLARE(type, name) extern type qf_##name;
// These are declarations only, so many source files can include the header while the one set of
// pointers lives in gl_loader.cpp. The pointers start as null, so a GL call made before
// gl_loader_load goes through a null pointer. A failed load does not reset them: the lookup
// carries on past the first missing name, leaving found functions set and absent ones null.
// Loading again overwrites the whole set for every user of the header. No semicolon follows the
// call because each expanded entry brings its own.
QF_GL_FUNCTIONS(QF_GL_DECLARE)
#undef QF_GL_DECLARE

// The usual names, bound to the loaded pointers.
#define glGetString qf_glGetString
#define glGetIntegerv qf_glGetIntegerv
#define glGetError qf_glGetError
#define glViewport qf_glViewport
#define glClear qf_glClear
#define glClearColor qf_glClearColor
#define glEnable qf_glEnable
#define glDisable qf_glDisable
#define glBlendFunc qf_glBlendFunc
#define glDrawArrays qf_glDrawArrays
#define glReadPixels qf_glReadPixels
#define glPixelStorei qf_glPixelStorei
#define glFinish qf_glFinish
#define glGenTextures qf_glGenTextures
#define glDeleteTextures qf_glDeleteTextures
#define glBindTexture qf_glBindTexture
#define glTexParameteri qf_glTexParameteri
#define glTexImage2D qf_glTexImage2D
#define glTexSubImage2D qf_glTexSubImage2D
#define glActiveTexture qf_glActiveTexture
#define glGenerateMipmap qf_glGenerateMipmap
#define glGenBuffers qf_glGenBuffers
#define glDeleteBuffers qf_glDeleteBuffers
#define glBindBuffer qf_glBindBuffer
#define glBufferData qf_glBufferData
#define glGenVertexArrays qf_glGenVertexArrays
#define glDeleteVertexArrays qf_glDeleteVertexArrays
#define glBindVertexArray qf_glBindVertexArray
#define glVertexAttribPointer qf_glVertexAttribPointer
#define glEnableVertexAttribArray qf_glEnableVertexAttribArray
#define glDisableVertexAttribArray qf_glDisableVertexAttribArray
#define glCreateShader qf_glCreateShader
#define glShaderSource qf_glShaderSource
#define glCompileShader qf_glCompileShader
#define glGetShaderiv qf_glGetShaderiv
#define glGetShaderInfoLog qf_glGetShaderInfoLog
#define glDeleteShader qf_glDeleteShader
#define glCreateProgram qf_glCreateProgram
#define glAttachShader qf_glAttachShader
#define glLinkProgram qf_glLinkProgram
#define glGetProgramiv qf_glGetProgramiv
#define glGetProgramInfoLog qf_glGetProgramInfoLog
#define glDeleteProgram qf_glDeleteProgram
#define glUseProgram qf_glUseProgram
#define glGetUniformLocation qf_glGetUniformLocation
#define glGetAttribLocation qf_glGetAttribLocation
#define glUniform1i qf_glUniform1i
#define glUniform1f qf_glUniform1f
#define glUniform2f qf_glUniform2f
#define glUniform4f qf_glUniform4f
#define glUniformMatrix4fv qf_glUniformMatrix4fv
#define glGenFramebuffers qf_glGenFramebuffers
#define glDeleteFramebuffers qf_glDeleteFramebuffers
#define glBindFramebuffer qf_glBindFramebuffer
#define glFramebufferTexture2D qf_glFramebufferTexture2D
#define glCheckFramebufferStatus qf_glCheckFramebufferStatus

// Looks every function up in the current context. False, with the name of the first that is
// missing in *missing (when given), when any is absent; the pointers are then unusable.
bool gl_loader_load(const char** missing);

// The current context's major.minor version as major * 10 + minor (33 for 3.3); 0 when it
// cannot be read. Needs gl_loader_load first.
int gl_loader_context_version();
