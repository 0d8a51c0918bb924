# Calls that wait for their blocking jobs while the other commands go on.
telvo_add_e2e(e2e_waiting_jobs_test signin_fixture.cpp waiting_jobs_test.cpp)
