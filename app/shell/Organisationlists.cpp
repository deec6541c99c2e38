// Field lists of the organisation name lists.
#include "Organisationlists.h"

#include "Dbcommon.h"
#include "Fielddefs.h"

// Both lists size their name field by the shared OrganisationNameWidth, so a change to the
// constant reaches both definitions.
void AddOrganisationFieldDefs(TFieldDefs &defs) {
    defs.Add("szervnev", ftString, OrganisationNameWidth);
    defs.Add("szervszamlaszam", ftString, 26);
}

void AddSocialOrganisationFieldDefs(TFieldDefs &defs) {
    defs.Add("szervmegnev", ftString, OrganisationNameWidth);
}
