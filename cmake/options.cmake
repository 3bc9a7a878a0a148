# One interface target carries the warnings and Qt defines every target of ours uses.
add_library(tarvena_options INTERFACE)
target_compile_options(tarvena_options INTERFACE
  -Wall -Wextra -Wpedantic -Wold-style-cast -Wnon-virtual-dtor)
if(TARVENA_WERROR)
  target_compile_options(tarvena_options INTERFACE -Werror)
endif()
target_compile_definitions(tarvena_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER)
