/* Compiling is the test: the module's header from the installed tree. */
#include <dcafft/filter_api.h>

int dcafft_consumer_slots(void) { return VW_RTN_TABLE_SLOTS; }
