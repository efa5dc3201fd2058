list(APPEND kernel_sources
  ${CMAKE_CURRENT_LIST_DIR}/sha256.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmac.cpp
  ${CMAKE_CURRENT_LIST_DIR}/hmac_drbg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dev_prng.cpp
)
