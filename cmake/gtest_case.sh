#!/bin/sh
# One GoogleTest case of a program whose cases ran in shards
# (cmake/run_gtest_shard.py): reports the case's result from the shards'
# result files. Called as the program's test launcher:
#   gtest_case.sh RESULTS ENV... PROGRAM --gtest_filter=SUITE.CASE ...
# With --gtest_list_tests (the listing that names the cases) it runs the
# program itself, with ENV.
results=$1
shift
name=
for arg; do
  case $arg in
    --gtest_list_tests) exec env "$@" ;;
    --gtest_filter=*) name=${arg#--gtest_filter=} ;;
  esac
done
tab=$(printf '\t')
line=$(grep -h -s -F -m1 -e "${tab}${name}${tab}" "$results".[0-9] "$results".[0-9][0-9])
status=${line%%"$tab"*}
log=${line##*"$tab"}
case $status in
  PASSED)
    echo "[       OK ] $name"
    exit 0 ;;
  SKIPPED)
    cat "$log"
    exit 0 ;;
  FAILED)
    cat "$log"
    exit 1 ;;
esac
echo "No result for $name: its program's run ended before the case ran (see the tests named after the program)."
exit 1
