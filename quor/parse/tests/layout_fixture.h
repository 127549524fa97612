// A GSUB or GPOS table built from scripts, features and lookups, for the layout case tables.
#pragma once

#include <string>
#include <vector>

#include "fixture.h"

namespace parse_test {

// One LangSys record. The numbers in features index the feature list handed to layout_table and
// are written without a range check, so a test can name a feature that does not exist.
struct Lang_Sys_Spec {
    std::string tag;  // "" for the default LangSys
    std::vector<unsigned> features;
};
struct Script_Spec {
    std::string tag;
    std::vector<Lang_Sys_Spec> lang_systems;
};
struct Feature_Spec {
    std::string tag;
    std::vector<unsigned> lookups;
};
struct Lookup_Spec {
    unsigned type;
    std::vector<Buf> subtables;  // each placed after the lookup, its offset from the lookup
    unsigned flag = 0;
    unsigned mark_filtering_set = 0;  // written when the flag has 0x0010
};

inline Buf lang_sys(const std::vector<unsigned>& features) {
    W w;
    // 0xFFFF says that there is no required feature, so a reader finds nothing beyond the indices
    // listed after the count.
    w.u16(0).u16(0xFFFF).u16(unsigned(features.size()));
    for (unsigned f : features) w.u16(f);
    return w.b;
}

inline Buf layout_table(const std::vector<Script_Spec>& scripts, const std::vector<Feature_Spec>& features,
                        const std::vector<Lookup_Spec>& lookups) {
    // ScriptList
    std::vector<Buf> script_tables;
    for (const Script_Spec& s : scripts) {
        const Lang_Sys_Spec* def = nullptr;
        std::vector<const Lang_Sys_Spec*> records;
        // An empty tag sets def and any other tag adds a record; the conditional runs emplace_back
        // just for the second. Of several empty tags the last one wins.
        for (const auto& l : s.lang_systems) (l.tag.empty() ? def : records.emplace_back(&l)) = &l;
        W st;
        // Offsets count from the start of the Script table: 4 bytes of header and 6 per record, so
        // with two records the first LangSys lies at 16.
        unsigned off = 4 + 6 * unsigned(records.size());
        Buf body;
        // The default LangSys goes into body first, so its offset is off itself; 0 marks its
        // absence.
        st.u16(def ? off : 0).u16(unsigned(records.size()));
        if (def) {
            const Buf b = lang_sys(def->features);
            body.insert(body.end(), b.begin(), b.end());
        }
        for (const auto* r : records) {
            st.tag(r->tag.c_str()).u16(off + unsigned(body.size()));
            const Buf b = lang_sys(r->features);
            body.insert(body.end(), b.begin(), b.end());
        }
        script_tables.push_back(st.bytes(body).b);
    }
    W sl;
    sl.u16(unsigned(scripts.size()));
    unsigned off = 2 + 6 * unsigned(scripts.size());
    // The script tables had to be built before this loop, because a record's offset needs the
    // sizes of the tables ahead of it.
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        sl.tag(scripts[i].tag.c_str()).u16(off);
        off += unsigned(script_tables[i].size());
    }
    for (const Buf& b : script_tables) sl.bytes(b);
    // FeatureList
    W fl;
    fl.u16(unsigned(features.size()));
    off = 2 + 6 * unsigned(features.size());
    Buf fbody;
    for (const Feature_Spec& f : features) {
        // The offset is taken before the feature's own bytes join fbody, so it points at their
        // start.
        fl.tag(f.tag.c_str()).u16(off + unsigned(fbody.size()));
        W ft;
        ft.u16(0).u16(unsigned(f.lookups.size()));
        for (unsigned l : f.lookups) ft.u16(l);
        fbody.insert(fbody.end(), ft.b.begin(), ft.b.end());
    }
    fl.bytes(fbody);
    // LookupList
    W ll;
    ll.u16(unsigned(lookups.size()));
    off = 2 + 2 * unsigned(lookups.size());
    Buf lbody;
    for (const Lookup_Spec& l : lookups) {
        ll.u16(off + unsigned(lbody.size()));
        W lt;
        const bool filtered = l.flag & 0x10;
        // The filtering set takes two bytes between the offsets and the subtables. One subtable
        // starts at 6 + 2 = 8, or at 10 with flag 0x0010.
        const unsigned head = 6 + 2 * unsigned(l.subtables.size()) + (filtered ? 2 : 0);
        lt.u16(l.type).u16(l.flag).u16(unsigned(l.subtables.size()));
        unsigned sub = head;
        for (const Buf& s : l.subtables) lt.u16(sub), sub += unsigned(s.size());
        if (filtered) lt.u16(l.mark_filtering_set);
        for (const Buf& s : l.subtables) lt.bytes(s);
        lbody.insert(lbody.end(), lt.b.begin(), lt.b.end());
    }
    ll.bytes(lbody);
    W t;
    // The header is a 4-byte version and three 2-byte offsets, with the LookupList's at byte 8. An
    // empty list is 2 bytes, so without scripts and features the LookupList lies at 14.
    const unsigned sl_off = 10, fl_off = sl_off + unsigned(sl.b.size()), ll_off = fl_off + unsigned(fl.b.size());
    t.u32(0x00010000).u16(sl_off).u16(fl_off).u16(ll_off).bytes(sl.b).bytes(fl.b).bytes(ll.b);
    return t.b;
}

// Coverage format 1 of sorted glyphs.
inline Buf coverage(const std::vector<unsigned>& glyphs) {
    W w;
    // A glyph's place in the list is its coverage index, which picks its record in the arrays of
    // the subtable that uses this coverage.
    w.u16(1).u16(unsigned(glyphs.size()));
    for (unsigned g : glyphs) w.u16(g);
    return w.b;
}

struct Class_Range {
    unsigned start, end, cls;
};

// ClassDef format 2 of sorted ranges.
inline Buf class_def2(const std::vector<Class_Range>& ranges) {
    W w;
    w.u16(2).u16(unsigned(ranges.size()));
    for (const Class_Range& r : ranges) w.u16(r.start).u16(r.end).u16(r.cls);
    return w.b;
}

// GDEF 1.2: glyph classes, mark attachment classes and mark glyph sets (each a list of glyphs).
inline Buf gdef_table(const std::vector<Class_Range>& glyph_classes, const std::vector<Class_Range>& attach_classes,
                      const std::vector<std::vector<unsigned>>& mark_sets) {
    const Buf classes = class_def2(glyph_classes), attach = class_def2(attach_classes);
    W sets;
    sets.u16(1).u16(unsigned(mark_sets.size()));
    // Set offsets are 32 bits wide and count from the start of the sets table; with two sets the
    // first coverage lies at 12.
    std::uint32_t off = 4 + 4 * std::uint32_t(mark_sets.size());
    Buf covs;
    for (const auto& set : mark_sets) {
        sets.u32(off + std::uint32_t(covs.size()));
        const Buf c = coverage(set);
        covs.insert(covs.end(), c.begin(), c.end());
    }
    sets.bytes(covs);
    // Seven 16-bit fields make the 14-byte header. The two zeros written below leave out the
    // attachment point and ligature caret lists.
    const unsigned classes_off = 14, attach_off = classes_off + unsigned(classes.size()),
                   sets_off = attach_off + unsigned(attach.size());
    return W()
        .u16(1)
        .u16(2)
        .u16(classes_off)
        .u16(0)
        .u16(0)
        .u16(attach_off)
        .u16(sets_off)
        .bytes(classes)
        .bytes(attach)
        .bytes(sets.b)
        .b;
}

}  // namespace parse_test
