# Tests of src/service.
