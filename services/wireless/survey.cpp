// Site survey. Not in the program yet: each call answers like the placeholder.
#include "wireless/wireless.h"

#include "services.h"

int site_survey_main(int argc, char** argv) { return not_built_main(argc, argv); }
