velmora_add_test(update_products_tests
  SOURCES tests/products_test.cpp
  LIBS velmora_update_engine)
