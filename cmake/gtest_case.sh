#!/bin/sh
# One GoogleTest case of a program whose cases ran in shards
# (cmake/run_gtest_shard.py): reports the case's result from the shards'
# result files. Called as the program's test launcher:
#   gtest_case.sh RESULTS ENV... PROGRAM --gtest_filter=SUITE.CASE ...
# With --gtest_list_tests (the listing that names the cases) it runs the
# program itself, with ENV.
# Exit code: 0 passed, 1 failed or no result, 77 skipped (the cases'
# SKIP_RETURN_CODE, so ctest counts it as skipped, not passed).
results=$1
shift
name=
program=
for arg; do
  case $arg in
    --gtest_list_tests) exec env "$@" ;;
    --gtest_filter=*) name=${arg#--gtest_filter=} ;;
    [A-Za-z_]*=*) ;;
    *) [ -n "$program" ] || program=$arg ;;
  esac
done
tab=$(printf '\t')
file=
line=
for f in "$results".[0-9] "$results".[0-9][0-9]; do
  [ -f "$f" ] || continue
  line=$(grep -h -s -F -m1 -e "${tab}${name}${tab}" "$f") || continue
  file=$f
  break
done
# A result the program's shards wrote before the program was last built
# says nothing about the program as it is now.
if [ -n "$file" ] && [ -n "$program" ] && [ "$file" -ot "$program" ]; then
  echo "No result for $name from this build: $file is older than $program (its shards did not run since the program was built; run the tests named after the program)."
  exit 1
fi
status=${line%%"$tab"*}
log=${line##*"$tab"}
case $status in
  PASSED)
    echo "[       OK ] $name"
    exit 0 ;;
  SKIPPED)
    cat "$log"
    exit 77 ;;
  FAILED)
    cat "$log"
    exit 1 ;;
esac
echo "No result for $name: its program's run ended before the case ran (see the tests named after the program)."
exit 1
