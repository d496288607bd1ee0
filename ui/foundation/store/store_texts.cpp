/*
 * Passes the store_texts set, declared in the header, to the registration macro.
 */
#include "ui/foundation/store/store_texts.hpp"

KELVRA_REGISTER_TEXTS(store_texts)
