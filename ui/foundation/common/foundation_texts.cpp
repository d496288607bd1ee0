/*
 * Adds the foundation's texts to the shared list of tables during static initialization.
 */
#include "ui/foundation/common/foundation_texts.hpp"

KELVRA_REGISTER_TEXTS(foundation_texts)
