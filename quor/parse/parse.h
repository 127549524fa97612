// The font file parser: reads OpenType and TrueType fonts held in memory. No I/O, no globals, no
// locks: every procedure is a function of the caller's bytes and its arguments.
#pragma once

#include "cff.h"
#include "charstring.h"
#include "cmap.h"
#include "colr.h"
#include "gdef.h"
#include "glyf.h"
#include "gpos.h"
#include "gsub.h"
#include "layout.h"
#include "outline.h"
#include "reader.h"
#include "sfnt.h"
#include "variations.h"
