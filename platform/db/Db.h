// The whole dataset layer in one include: components, fields, definitions, parameters, the dataset
// base class and its data sources and links.
#pragma once

#include "Components.h"
#include "Dataset.h"
#include "Datasource.h"
#include "Dbcommon.h"
#include "Fielddefs.h"
#include "Fields.h"
#include "Indexdefs.h"
#include "Params.h"
