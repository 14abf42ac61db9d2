#!/usr/bin/env python3
"""Writes the ugl entry-point table and its loader data from the Khronos registry.

usage: gen-ugl.py <gl.xml> <wgl.xml> <extension list> <out-dir>

The loader knows the versions, the GL extensions of the list (in its order) and the WGL names
below; the entry points of each come from the registry in its order. An entry point is fetched
by one name only: a version's own commands go to the version, except those of a listed ARB
extension whose commands all became core by that version, and an extension leaves out what an
earlier name already fetches. A version's commands that the 3.2 core profile removed form its
"_DEPRECATED" group; the imaging subset belongs to 1.2.
"""
import os
import sys
import xml.etree.ElementTree as ET

VERSIONS = ["1_2", "1_3", "1_4", "1_5", "2_0", "2_1", "3_0", "3_1", "3_2", "3_3", "4_0", "4_1"]
DEPRECATED_VERSIONS = ["1_2", "1_3", "1_4", "1_5", "2_0", "2_1", "3_0"]

# Extensions that later became core, loaded into the core pointers.
PROMOTED = """
GL_EXT_subtexture GL_EXT_copy_texture GL_EXT_texture3D GL_EXT_bgra GL_EXT_packed_pixels
GL_EXT_rescale_normal GL_EXT_separate_specular_color GL_SGIS_texture_edge_clamp
GL_EXT_draw_range_elements GL_SGI_color_table GL_EXT_color_subtable GL_EXT_convolution
GL_HP_convolution_border_modes GL_SGI_color_matrix GL_EXT_histogram GL_EXT_blend_color
GL_EXT_blend_minmax GL_EXT_blend_subtract GL_ARB_texture_compression GL_ARB_texture_cube_map
GL_ARB_multisample GL_ARB_multitexture GL_ARB_texture_env_add GL_ARB_texture_env_combine
GL_ARB_texture_env_dot3 GL_ARB_texture_border_clamp GL_ARB_transpose_matrix
GL_SGIS_generate_mipmap GL_NV_blend_square GL_ARB_depth_texture GL_ARB_shadow GL_EXT_fog_coord
GL_EXT_multi_draw_arrays GL_ARB_point_parameters GL_EXT_secondary_color
GL_EXT_blend_func_separate GL_EXT_stencil_wrap GL_ARB_texture_env_crossbar
GL_EXT_texture_lod_bias GL_ARB_texture_mirrored_repeat GL_ARB_window_pos
GL_ARB_vertex_buffer_object GL_ARB_occlusion_query GL_EXT_shadow_funcs GL_ARB_shader_objects
GL_ARB_vertex_shader GL_ARB_fragment_shader GL_ARB_shading_language_100 GL_ARB_draw_buffers
GL_ARB_texture_non_power_of_two GL_ARB_point_sprite GL_EXT_blend_equation_separate
GL_EXT_blend_logic_op GL_ATI_separate_stencil GL_EXT_texture_sRGB GL_ARB_pixel_buffer_object
""".split()

# Window-system names the loader knows; on this platform their entry points resolve to nothing.
WGL = """
WGL_ARB_buffer_region WGL_ARB_multisample WGL_ARB_extensions_string WGL_ARB_pixel_format
WGL_ARB_make_current_read WGL_ARB_pbuffer WGL_ARB_render_texture WGL_ARB_pixel_format_float
WGL_ARB_create_context WGL_EXT_make_current_read WGL_EXT_pixel_format WGL_EXT_pbuffer
WGL_EXT_depth_float WGL_3DFX_multisample WGL_EXT_multisample WGL_I3D_digital_video_control
WGL_I3D_gamma WGL_I3D_genlock WGL_I3D_image_buffer WGL_I3D_swap_frame_lock
WGL_NV_render_depth_texture WGL_NV_render_texture_rectangle WGL_ATI_pixel_format_float
WGL_NV_float_buffer WGL_3DL_stereo_control WGL_EXT_pixel_format_packed_float
WGL_EXT_framebuffer_sRGB WGL_NV_present_video WGL_NV_video_out WGL_NV_swap_group
WGL_EXT_display_color_table WGL_EXT_extensions_string WGL_EXT_swap_control
WGL_NV_vertex_array_range WGL_OML_sync_control WGL_I3D_swap_frame_usage
""".split()

# The NV video and swap-group names are known without their entry points.
WGL_WITHOUT_ENTRIES = {"WGL_NV_present_video", "WGL_NV_video_out", "WGL_NV_swap_group"}

# Window-system types of the WGL prototypes; on this platform they only give the pointers a shape.
WGL_TYPES = {
    "HDC": "void *", "HGLRC": "void *", "HPBUFFERARB": "void *", "HPBUFFEREXT": "void *",
    "HVIDEOOUTPUTDEVICENV": "void *", "HANDLE": "void *", "LPVOID": "void *", "BOOL": "int",
    "INT": "int", "UINT": "unsigned int", "INT32": "std::int32_t", "INT64": "std::int64_t",
    "FLOAT": "float", "USHORT": "unsigned short", "DWORD": "std::uint32_t", "VOID": "void",
}

SUFFIXES = ["ARB", "EXT", "SGI", "ATI"]

# The object model of ARB_shader_objects against the split core names.
SHADER_OBJECT_MAP = {
    "glDeleteObjectARB": ["glDeleteProgram", "glDeleteShader"],
    "glDetachObjectARB": ["glDetachShader"],
    "glCreateShaderObjectARB": ["glCreateShader"],
    "glCreateProgramObjectARB": ["glCreateProgram"],
    "glAttachObjectARB": ["glAttachShader"],
    "glUseProgramObjectARB": ["glUseProgram"],
    "glGetObjectParameterivARB": ["glGetProgramiv", "glGetShaderiv"],
    "glGetInfoLogARB": ["glGetProgramInfoLog", "glGetShaderInfoLog"],
    "glGetAttachedObjectsARB": ["glGetAttachedShaders"],
    "glGetHandleARB": [],
    "glGetObjectParameterfvARB": [],
}


def node_text(node, types):
    """The C text of a proto or param; window-system types are taken from the wgl namespace."""
    out = node.text or ""
    for child in node:
        text = child.text or ""
        if child.tag == "ptype" and text in types:
            text = "wgl::" + text
        out += text + (child.tail or "")
    return " ".join(out.split())


def read_registry(path, api, types):
    """Commands (return type, parameters), features, removed commands and extensions of an api."""
    root = ET.parse(path).getroot()
    commands = {}
    for cmd in root.find("commands").findall("command"):
        proto = cmd.find("proto")
        name = proto.find("name").text
        ret = node_text(proto, types)
        ret = ret[:ret.rindex(name)].strip() or "void"
        commands[name] = (ret, [node_text(p, types) for p in cmd.findall("param")])

    removed = set()
    features = {}
    for f in root.findall("feature"):
        if f.get("api") != api:
            continue
        required = []
        for req in f.findall("require"):
            if req.get("profile") == "core":
                continue
            required += [c.get("name") for c in req.findall("command")]
        features[f.get("name")] = required
        for rem in f.findall("remove"):
            removed.update(c.get("name") for c in rem.findall("command"))

    extensions = {}
    for e in root.find("extensions").findall("extension"):
        if api not in e.get("supported", "").split("|"):
            continue
        required = []
        for req in e.findall("require"):
            if req.get("api") not in (None, api) or req.get("profile") == "core":
                continue
            required += [c.get("name") for c in req.findall("command")]
        extensions[e.get("name")] = list(dict.fromkeys(required))
    return commands, features, removed, extensions


def read_names(path):
    """The extension list: one name a line, '#' starts a comment."""
    names = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                names.append(line)
    if len(set(names)) != len(names):
        sys.exit("gen-ugl: a name is listed twice in " + path)
    return names


def loader_groups(features, removed, extensions, names):
    """(name, [commands]) in comparison order; every command is fetched by one name only."""
    # The imaging subset belongs to 1.2; what no later version keeps is deprecated.
    imaging = extensions["GL_ARB_imaging"]
    versions = {v: (imaging if v == "1_2" else []) + features["GL_VERSION_" + v] for v in VERSIONS}
    kept = {c for v, cmds in features.items() if v.startswith("GL_VERSION_") for c in cmds}
    removed = removed | {c for c in imaging if c not in kept}
    in_versions = {c for cmds in versions.values() for c in cmds}

    owner = {}
    reserved = {}  # commands that a listed ARB extension brings although a version has them too
    core = set()
    groups = []
    for v in VERSIONS:
        name = "GL_VERSION_" + v
        cmds = versions[v]
        core.update(cmds)
        for ext in names:
            ext_core = [c for c in extensions.get(ext, []) if c in in_versions]
            if ext.startswith("GL_ARB_") and ext_core and all(c in core for c in ext_core):
                for c in ext_core:
                    reserved.setdefault(c, ext)
        own = [c for c in dict.fromkeys(cmds) if c not in owner and c not in reserved]
        for c in own:
            owner[c] = name
        groups.append((name, [c for c in own if c not in removed]))
        if v in DEPRECATED_VERSIONS:
            groups.append((name + "_DEPRECATED", [c for c in own if c in removed]))
        if v == "1_2":
            groups.append(("GL_ARB_imaging", []))
            groups.append(("GL_ARB_imaging_DEPRECATED", []))
    for ext in names:
        own = [c for c in extensions.get(ext, [])
               if c not in owner and reserved.get(c, ext) == ext]
        for c in own:
            owner[c] = ext
        groups.append((ext, own))
    return groups


def write_groups(out, entries_name, groups_name, groups):
    """An entry array (entry point looked up, table pointer stored into) and its groups."""
    out.write("static const UglEntry %s[] = {\n" % entries_name)
    for _, pairs in groups:
        for fetched, stored in pairs:
            out.write('    {"%s", UGL_SLOT(%s)},\n' % (fetched, stored))
    out.write("    {nullptr, nullptr}};\n\n")
    out.write("static const UglGroup %s[] = {\n" % groups_name)
    first = 0
    for name, pairs in groups:
        out.write('    {"%s", %d, %d},\n' % (name, first, len(pairs)))
        first += len(pairs)
    out.write("};\n\n")


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    gl_xml, wgl_xml, names_file, out_dir = sys.argv[1:]
    commands, features, removed, extensions = read_registry(gl_xml, "gl", {})
    wgl_commands, _, _, wgl_extensions = read_registry(wgl_xml, "wgl", WGL_TYPES)
    commands.update(wgl_commands)

    names = read_names(names_file)
    missing = [e for e in PROMOTED if e not in extensions]
    if missing:
        sys.exit("gen-ugl: not in the registry: " + " ".join(missing))
    groups = loader_groups(features, removed, extensions, names)
    for w in WGL:
        groups.append((w, [] if w in WGL_WITHOUT_ENTRIES else wgl_extensions.get(w, [])))

    table = []
    for _, cmds in groups:
        for c in cmds:
            if c not in table:
                table.append(c)
    in_table = set(table)

    promoted = []  # (name, [(fetched, stored)])
    for ext in PROMOTED:
        pairs = []
        for c in extensions[ext]:
            if ext == "GL_ARB_shader_objects" and c in SHADER_OBJECT_MAP:
                pairs += [(c, t) for t in SHADER_OBJECT_MAP[c]]
                continue
            for s in SUFFIXES:
                if c.endswith(s) and c[:-len(s)] in in_table:
                    pairs.append((c, c[:-len(s)]))
                    break
        promoted.append((ext, pairs))

    os.makedirs(out_dir, exist_ok=True)
    header = os.path.join(out_dir, "UGLTable.h")
    with open(header + ".tmp", "w") as h:
        h.write("// Generated by tools/gen-ugl.py from gl.xml and wgl.xml; do not edit.\n")
        h.write("#pragma once\n")
        h.write('#include "foundation/RenderExport.h"\n#include <GL/gl.h>\n#include <GL/glext.h>\n'
                '#include <cstdint>\n\n')
        h.write("namespace ugl {\n\n")
        h.write("namespace wgl {\n")
        for t, c in WGL_TYPES.items():
            h.write("using %s = %s;\n" % (t, c))
        h.write("} // namespace wgl\n\n")
        for c in table:
            ret, params = commands[c]
            h.write("using PFN_%s = %s (APIENTRY *)(%s);\n" % (c, ret, ", ".join(params)))
        h.write("\n")
        for c in table:
            h.write("extern ZY_RENDER_EXPORT PFN_%s %s;\n" % (c, c))
        h.write("\n} // namespace ugl\n")
    os.replace(header + ".tmp", header)

    source = os.path.join(out_dir, "UGLTable.cpp")
    with open(source + ".tmp", "w") as s:
        s.write("// Generated by tools/gen-ugl.py from gl.xml and wgl.xml; do not edit.\n")
        s.write('#include "UGLTable.h"\n#include "renderers/UGLData.h"\n\n')
        s.write("namespace ugl {\n\n")
        for c in table:
            s.write("PFN_%s %s = nullptr;\n" % (c, c))
        s.write("\n} // namespace ugl\n\nnamespace core {\nnamespace ugldata {\n\n")
        s.write("#define UGL_SLOT(p) reinterpret_cast<UglProc *>(&ugl::p)\n\n")
        write_groups(s, "kUglEntries", "kUglGroups",
                     [(name, [(c, c) for c in cmds]) for name, cmds in groups])
        write_groups(s, "kUglPromotedEntries", "kUglPromotedGroups", promoted)
        s.write("#undef UGL_SLOT\n\n")
        s.write("const UglTable &table()\n{\n")
        s.write("    static const UglTable t{kUglEntries, kUglGroups, %d, kUglPromotedEntries,\n"
                "                            kUglPromotedGroups, %d, %d};\n"
                % (len(groups), len(promoted), len(table)))
        s.write("    return t;\n}\n\n} // namespace ugldata\n} // namespace core\n")
    os.replace(source + ".tmp", source)


if __name__ == "__main__":
    main()
