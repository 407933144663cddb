velmora_add_test(update_products_tests
  SOURCES tests/products_test.cpp
  LIBS velmora_update_engine)
target_compile_definitions(update_products_tests PRIVATE VELMORA_REGISTER_TOOL="$<TARGET_FILE:velmora-register-products>")
add_dependencies(update_products_tests velmora-register-products)
