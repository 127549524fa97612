#version 450
// One shader for every primitive; v_kind picks what the fragment is.

layout(origin_upper_left) in vec4 gl_FragCoord;
layout(set = 0, binding = 0) uniform sampler2D atlas;

layout(location = 0) in vec4 v_color;
layout(location = 1) in vec2 v_frag_pos;
layout(location = 2) in vec2 v_center;
layout(location = 3) in vec2 v_half_size;
layout(location = 4) in float v_radius;
layout(location = 5) in float v_kind;
layout(location = 6) in vec2 v_uv;

layout(location = 0) out vec4 out_color;

float sd_rounded_box(vec2 p, vec2 hs, float r) {
  vec2 q = abs(p) - hs + vec2(r, r);
  return min(max(q.x, q.y), 0.0) + length(max(q, vec2(0.0))) - r;
}

float box_coverage(float d) {
  float aa = fwidth(d) * 0.5;
  return 1.0 - smoothstep(-aa, aa, d);
}

void main() {
  // Computed for every kind so that fwidth and the sample's implicit level see uniform control
  // flow. One sample serves glyphs and images: a software rasterizer runs every branch.
  float d = sd_rounded_box(v_frag_pos - v_center, v_half_size, v_radius);
  float cov = box_coverage(d);
  vec4 tex = texture(atlas, v_uv);
  if (v_kind < 0.5) {
    out_color = vec4(v_color.rgb, v_color.a * cov);
  } else if (v_kind < 1.5) {
    float a = pow(tex.r, 0.6451613);
    out_color = vec4(v_color.rgb, v_color.a * a);
  } else if (v_kind < 2.5) {
    vec4 c = tex * v_color;
    if (v_radius > 0.0) c.a *= cov;
    out_color = c;
  } else if (v_kind < 3.5) {
    out_color = v_color;
  } else {
    float blur = max(v_uv.x, 1.0);
    float t = clamp(d / blur, 0.0, 1.0);
    float a = (1.0 - t) * (1.0 - t);
    out_color = vec4(v_color.rgb, v_color.a * a);
  }
}
