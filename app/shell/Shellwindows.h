// Every document window of the program, for the code that creates them and runs their checks.
// Include only from .cpp files.
#pragma once

#include "Unit1.h"
#include "Unit11.h"
#include "Unit12.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"
#include "Unit6.h"
#include "Unit7.h"
#include "Unit8.h"
#include "Unit9.h"
