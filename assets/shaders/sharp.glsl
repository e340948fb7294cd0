// Sharp scaling: every source pixel stays a crisp block at any window size, and only the one
// output pixel on each block edge mixes the two neighbours, so a non-integer scale shows no
// uneven columns. Best with linear filtering of its input (filter_linear, or LinearFiltering).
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
uniform vec2 TextureSize;
void main() {
  vec2 texel = uv * TextureSize;
  vec2 base = floor(texel);
  // How many source texels one output pixel spans: the width of the blended seam.
  vec2 span = max(fwidth(texel), vec2(1e-5));
  vec2 inside = clamp((texel - base - 0.5) / span + 0.5, 0.0, 1.0);
  FragColor = vec4(texture(Texture, (base + inside) / TextureSize).rgb, 1.0);
}
#endif
