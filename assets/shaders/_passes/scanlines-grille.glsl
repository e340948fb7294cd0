// Scanlines and a faint aperture grille over the picture: each line of the original frame gets a
// darker lower edge (STRENGTH), and the grille lookup image tints every output column in turn.
// This is the second pass of scanlines.glslp, which supplies the grille image; without it the pass
// has no grille to sample, so it is kept out of the list of shaders offered on their own.
#pragma parameter STRENGTH "Scanline strength" 0.25 0.0 1.0
#pragma parameter GRILLE "Grille strength" 0.5 0.0 1.0
#if defined(VERTEX)
in vec4 VertexCoord;
in vec2 TexCoord;
out vec2 uv;
uniform mat4 MVPMatrix;
void main() {
  gl_Position = MVPMatrix * VertexCoord;
  uv = TexCoord;
}
#elif defined(FRAGMENT)
in vec2 uv;
out vec4 FragColor;
uniform sampler2D Texture;
uniform sampler2D grille;
uniform vec2 OrigInputSize;
uniform float STRENGTH;
uniform float GRILLE;
void main() {
  vec3 colour = texture(Texture, uv).rgb;
  // 0 at the centre of an original line, 1 at its edges.
  float phase = abs(fract(uv.y * OrigInputSize.y) - 0.5) * 2.0;
  float line = 1.0 - STRENGTH * phase * phase;
  vec3 mask = mix(vec3(1.0), texture(grille, vec2(gl_FragCoord.x / 3.0, 0.5)).rgb, GRILLE);
  FragColor = vec4(colour * line * mask, 1.0);
}
#endif
