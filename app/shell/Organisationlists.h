// The name lists that the sheet and the commitment windows keep beside their documents: budget
// organisations (name and account) and social organisations (name). One definition serves every window
// so that the lists' files stay alike.
#pragma once

#include "Rtltypes.h"

class TFieldDefs;

// The width of a list's organisation names; a typed name is cut to it before it is looked up.
inline constexpr Integer OrganisationNameWidth = 27;

// szervnev (27) and szervszamlaszam (26).
void AddOrganisationFieldDefs(TFieldDefs &defs);
// szervmegnev (27).
void AddSocialOrganisationFieldDefs(TFieldDefs &defs);
