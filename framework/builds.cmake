# The framework's builds and their RUZ_BUILD numbers, for the framework
# and for the images that link it (included by both, whichever comes first).
set(RUZ_BUILDS zizazoz encovo neuvar)
set(RUZ_BUILD_NUMBER_zizazoz 1)
set(RUZ_BUILD_NUMBER_encovo 2)
set(RUZ_BUILD_NUMBER_neuvar 3)
